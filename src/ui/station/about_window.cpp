// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/station/about_window.h"

#include <QPainter>
#include <QPainterPath>

#include "model/object_file.h"
#include "ui_about_window.h"

namespace kalvor::ui {

namespace {

// Shown as plain text in the second memo; the blank line sets the closing sentence apart as a
// paragraph of its own, and centre() centres every paragraph.
const char* const kFeatures =
    "Показания приборов видны на небольших панелях, расположенных поверх рисунка объекта, "
    "который пользователь готовит сам; выход значения за пороги отмечается цветом.\n"
    "Программа читает и изменяет настройки и параметры приборов, помогает установить "
    "электроды и откалибровать датчики, показывает таблицы и графики текущих данных, "
    "принимает, хранит, просматривает и печатает архивы приборов.\n"
    "Приборы подключаются по линии связи напрямую или через модем по телефонной сети.\n\n"
    "Авторы желают Вам точных измерений и спокойной работы!";

// Selects the whole document and merges a centred alignment into every block, so each paragraph is
// centred while its other block formatting stays.
void centre(QTextEdit* e) {
    QTextCursor c(e->document());
    c.select(QTextCursor::Document);
    QTextBlockFormat f;
    f.setAlignment(Qt::AlignHCenter);
    c.mergeBlockFormat(f);
}

}  // namespace

// Built once on the first call and shared after that; ui() joins the entries with newlines, so
// each entry becomes its own centred line.
const QStringList& AboutWindow::first_text() {
    static const QStringList lines = {
        QStringLiteral("   Программа Kalvor является удобным средством для "),
        QStringLiteral("сбора "),
        QStringLiteral("данных с измерительных и управляющих приборов, "),
        QStringLiteral("поддерживающих протокол Kalvor. "),
    };
    return lines;
}

QPixmap AboutWindow::logo(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A drop of liquid with a pH scale across it.
    QPainterPath drop;
    // Every coordinate is a fraction of size, so the drop scales with it: at 96 the tip sits at
    // (48, 5.76).
    const double s = size;
    drop.moveTo(s * 0.5, s * 0.06);
    drop.cubicTo(s * 0.78, s * 0.42, s * 0.9, s * 0.58, s * 0.9, s * 0.66);
    // The bottom half of the ellipse centred at (0.5s, 0.61s), swept clockwise from its right end
    // to its left end.
    drop.arcTo(s * 0.1, s * 0.26, s * 0.8, s * 0.7, 0, -180);
    drop.cubicTo(s * 0.1, s * 0.58, s * 0.22, s * 0.42, s * 0.5, s * 0.06);
    QLinearGradient g(0, 0, s, s);
    g.setColorAt(0, QColor(80, 170, 255));
    g.setColorAt(1, QColor(0, 60, 150));
    p.setBrush(g);
    // The outline width grows with size: 96 gives 2.4 px.
    p.setPen(QPen(QColor(0, 40, 110), s / 40));
    p.drawPath(drop);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    // Truncated: 96 × 0.26 = 24.96 gives 24 px.
    f.setPixelSize(static_cast<int>(s * 0.26));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, s * 0.48, s, s * 0.34), Qt::AlignCenter, QStringLiteral("pH"));
    return pm;
}

AboutWindow::AboutWindow() {
    setObjectName(QStringLiteral("Formoprog"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
}

AboutWindow::~AboutWindow() = default;

Ui::AboutWindow& AboutWindow::ui() {
    // Made when first wanted, not at start-up: the logo and the OK button's icon take
    // milliseconds that the first panel should not wait for.
    if (!ui_) {
        ui_ = std::make_unique<Ui::AboutWindow>();
        ui_->setupUi(this);
        ui_->Image1->setPixmap(logo(96));
        // The version under the logo, as the main window's title gives it.
        auto* version =
            new QLabel(QStringLiteral("Kalvor %1").arg(QString::fromUtf8(kVersionText)), this);
        version->setObjectName(QStringLiteral("LabelVersion"));
        version->setAlignment(Qt::AlignCenter);
        // Index 1 puts the version right after the layout's first item.
        ui_->verticalLayout->insertWidget(1, version);
        // The licence above the OK button: the text of GPL-3 comes with the package
        // (/usr/share/common-licenses/GPL-3, COPYING in the sources).
        auto* licence = new QLabel(QString::fromUtf8(kLicenceText), this);
        licence->setObjectName(QStringLiteral("LabelLicence"));
        licence->setAlignment(Qt::AlignCenter);
        licence->setWordWrap(true);
        ui_->verticalLayout->insertWidget(ui_->verticalLayout->count() - 1, licence);
        ui_->Memo1->setPlainText(first_text().join(QChar('\n')));
        ui_->Memo2->setPlainText(QString::fromUtf8(kFeatures));
        // Centring comes after setPlainText, which replaces the blocks and would drop an alignment
        // set earlier.
        centre(ui_->Memo1);
        centre(ui_->Memo2);
    }
    return *ui_;
}

void AboutWindow::setVisible(bool visible) {
    // Builds the interface before the dialog first appears, so a window shown without anyone
    // touching Memo1 or Memo2 is never empty.
    if (visible) ui();
    QDialog::setVisible(visible);
}

// Either accessor builds the interface if needed, so callers may fill the memos before the window
// is shown.
QTextEdit* AboutWindow::Memo1() {
    return ui().Memo1;
}
QTextEdit* AboutWindow::Memo2() {
    return ui().Memo2;
}

}  // namespace kalvor::ui
