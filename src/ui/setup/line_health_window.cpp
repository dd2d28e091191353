// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/setup/line_health_window.h"

#include <QHeaderView>
#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cstdlib>

#include "comm/line_health_table.h"
#include "ui/station/controller.h"
#include "ui/station/station.h"
#include "ui/station/window_frame.h"

namespace kalvor::ui {

namespace {
QString q(const std::string& s) {
    return QString::fromStdString(s);
}
// A heading of several words on two lines, broken at the blank nearest its middle: the columns
// then take the width of their figures, and the window fits a 1024-pixel screen.
QString two_lines(const QString& h) {
    if (h.size() < 9) return h;
    int best = -1;
    for (int i = 0; i < h.size(); ++i)
        if (h[i] == QLatin1Char(' ') &&
            (best < 0 || std::abs(i - h.size() / 2) < std::abs(best - h.size() / 2)))
            best = i;
    if (best < 0) return h;
    QString t = h;
    t[best] = QLatin1Char('\n');
    return t;
}
}  // namespace

LineHealthWindow::LineHealthWindow(Station& st, StationController& c, QWidget* centre_on)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint),
      st_(st),
      c_(c),
      centre_on_(centre_on) {
    setObjectName(QStringLiteral("LineHealthWindow"));
    setWindowTitle(QStringLiteral("Состояние линии"));
    auto* layout = new QVBoxLayout(this);
    LabelLine = new QLabel(this);
    LabelLine->setObjectName(QStringLiteral("LabelLine"));
    layout->addWidget(LabelLine);
    HealthGrid = new QTableWidget(this);
    HealthGrid->setObjectName(QStringLiteral("HealthGrid"));
    HealthGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    HealthGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    HealthGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    HealthGrid->verticalHeader()->hide();
    const auto& headers = line_health_headers();
    HealthGrid->setColumnCount(static_cast<int>(headers.size()));
    QStringList labels;
    for (const auto& h : headers) labels << two_lines(q(h));
    HealthGrid->setHorizontalHeaderLabels(labels);
    HealthGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // At most fifteen rows: the window takes the table's whole size, without scroll bars.
    HealthGrid->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    HealthGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HealthGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(HealthGrid);
    ResetButton = new QPushButton(QStringLiteral("Сбросить счётчики"), this);
    ResetButton->setObjectName(QStringLiteral("ResetButton"));
    layout->addWidget(ResetButton, 0, Qt::AlignRight);
    connect(ResetButton, &QPushButton::clicked, this, &LineHealthWindow::onReset);
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &LineHealthWindow::refresh);
}

void LineHealthWindow::refresh() {
    const auto rows = line_health_rows(st_.model, c_.lineHealth(), st_.clock().now());
    HealthGrid->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int col = 0; col < static_cast<int>(rows[r].size()); ++col) {
            QTableWidgetItem* item = HealthGrid->item(r, col);
            if (!item) {
                item = new QTableWidgetItem;
                // Numbers line up on the right; names and words read from the left.
                const bool text = col == 1 || col == HealthGrid->columnCount() - 1;
                item->setTextAlignment(Qt::AlignVCenter | (text ? Qt::AlignLeft : Qt::AlignRight));
                HealthGrid->setItem(r, col, item);
            }
            const QString t = q(rows[r][col]);
            if (item->text() != t) item->setText(t);
        }
    const std::string device = st_.install.port_device(st_.model.obj.com);
    LabelLine->setText(QStringLiteral("Порт COM%1: %2 — %3")
                           .arg(st_.model.obj.com)
                           .arg(q(device))
                           .arg(c_.connected() ? QStringLiteral("соединение установлено")
                                               : QStringLiteral("нет соединения")));
}

void LineHealthWindow::openFor(int slot) {
    refresh();
    // The table's whole size (adjustSize would cap the width at two thirds of the screen).
    resize(sizeHint());
    if (!isVisible() && centre_on_) {
        const QRect g = centre_on_->geometry();
        move(g.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    // Never wider or higher than the screen, and inside it, frame included (known once the
    // window manager has framed it); the table scrolls if it must.
    auto fit = [this] {
        if (fit_on_screen(this)) {
            HealthGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            HealthGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        }
    };
    fit();
    when_frame_known(this, fit);
    raise();
    if (slot >= 1 && slot <= HealthGrid->rowCount()) HealthGrid->selectRow(slot - 1);
}

void LineHealthWindow::onReset() {
    c_.resetLineHealth();
    refresh();
}

void LineHealthWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    refresh();
    timer_.start();
}

void LineHealthWindow::hideEvent(QHideEvent* e) {
    timer_.stop();
    QWidget::hideEvent(e);
}

}  // namespace kalvor::ui
