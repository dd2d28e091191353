// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/setup/service_window.h"

#include <QHeaderView>

#include "comm/instrument_cmds.h"
#include "ui/setup/grid_view.h"
#include "ui/station/controller.h"
#include "ui/station/instrument_writer.h"
#include "ui/station/prompts.h"
#include "ui/station/station.h"
#include "ui/station/window_frame.h"

namespace kalvor::ui {

namespace {
QString q(const std::string& s) {
    return QString::fromStdString(s);
}
}  // namespace

ServiceWindow::ServiceWindow(Station& st, StationController& c, QWidget* centre_on,
                             const QString& name)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint),
      st_(st),
      c_(c),
      centre_on_(centre_on),
      writer_(new InstrumentWriter(st, c, this)) {
    setObjectName(name);
    StringGrid1 = new QTableWidget(this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setDefaultSectionSize(26);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid1->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // Rows of 26 pixels fill the grid's height exactly, as the layout counts them; narrow
    // columns clip their texts instead of eliding them.
    StringGrid1->setFrameShape(QFrame::NoFrame);
    StringGrid1->setTextElideMode(Qt::ElideNone);
    QFont small = StringGrid1->font();
    small.setPixelSize(12);
    StringGrid1->setFont(small);
    LabelState = new QLabel(this);
    LabelState->setObjectName(QStringLiteral("LabelState"));
    LabelState->setWordWrap(true);
    QObject::connect(&c_, &StationController::engineEvent, this, [this](const EngineEvent& e) {
        if (auto o = watch_.on_event(e)) on_outcome(*o);
    });
    QObject::connect(writer_, &InstrumentWriter::ended, this, &ServiceWindow::on_written);
}

void ServiceWindow::setup_grid(const std::vector<int>& widths) {
    design_widths_ = widths;
    StringGrid1->setColumnCount(static_cast<int>(widths.size()));
    for (int c = 0; c < static_cast<int>(widths.size()); ++c)
        StringGrid1->setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
}

void ServiceWindow::show_grid(const TextGrid& g, int rows,
                              const std::function<bool(int col)>& editable) {
    StringGrid1->setRowCount(rows);
    const QBrush fixed = palette().button();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < StringGrid1->columnCount(); ++c) {
            const QString text = r < g.rows() && c < g.cols() ? q(g.at(c, r)) : QString();
            auto* item = new QTableWidgetItem(text);
            // Right-aligned number texts keep their digits in view when the font is wider
            // than the column was designed for.
            if (text.startsWith(QLatin1Char(' ')))
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (r == 0 || c == 0 || !editable(c)) {
                item->setFlags(Qt::ItemIsEnabled);
                if (r == 0 || c == 0) item->setBackground(fixed);
            }
            StringGrid1->setItem(r, c, item);
        }
    }
    // Columns as wide as their longest texts (the designed widths the least), so that no
    // text is cut.
    fit_columns(StringGrid1, design_widths_);
    if (rows > 1) StringGrid1->setCurrentCell(1, 1);
}

TextGrid ServiceWindow::grid_texts() const {
    TextGrid g(StringGrid1->columnCount(), StringGrid1->rowCount());
    for (int r = 0; r < g.rows(); ++r)
        for (int c = 0; c < g.cols(); ++c)
            if (const QTableWidgetItem* it = StringGrid1->item(r, c))
                g.at(c, r) = it->text().toStdString();
    return g;
}

void ServiceWindow::report_cell(const CellError& e, const char* header) {
    StringGrid1->setCurrentCell(e.row, e.col);
    StringGrid1->setFocus();
    const QString text = q(input_error_text(e, header));
    status(text);
    say(text);
}

void ServiceWindow::show_centred() {
    if (!isVisible() && centre_on_) {
        centre_on(this, outer_geometry(centre_on_));
    }
    show();
    raise();
    activateWindow();
}

void ServiceWindow::post(uint8_t command) {
    watch_.start(slot, command);
    c_.post(slot, command);
}

void ServiceWindow::write(uint8_t command, const Tslot& next, std::vector<uint8_t> block,
                          const QString& what) {
    station::WriteRequest r;
    r.slot = slot;
    r.command = command;
    r.next = next;
    r.param_block = std::move(block);
    r.service_mode = st_.service_mode();
    r.read_back = command != 0;
    writer_->write(std::move(r));
    // The window stays until the instrument has answered: a write that took is told in the
    // status line as the window closes, one that did not is told in the open window.
    if (writer_->waiting()) say(QStringLiteral("Прибор %1: %2…").arg(slot).arg(what));
}

bool ServiceWindow::writing() const {
    return writer_->waiting();
}

void ServiceWindow::on_written(const station::WriteOutcome& o) {
    using station::WriteEnd;
    const QString text = q(o.text);
    say(text);
    switch (o.end) {
        case WriteEnd::SavedNotSent:
            if (!o.connected) {
                status(QStringLiteral("Соединение не установлено"));
                say(QStringLiteral("Сохранено в файле объекта. Соединение не установлено"));
                return;
            }
            status(text);
            hide();
            return;
        case WriteEnd::Written:
        case WriteEnd::Saved:
            status(text);
            hide();
            return;
        case WriteEnd::NotTaken:
            status(text);
            // A write that did not take ends after its window has closed: the operator must
            // still learn of it. A lost port has its own message box already.
            if (!isVisible() && o.answer && o.answer->end != CommandEnd::PortLost)
                st_.prompts().message(text);
            return;
        case WriteEnd::WrittenNotSaved:
            status(text);
            return;
        case WriteEnd::NotSaved:
        case WriteEnd::NotSent:
        case WriteEnd::Busy:
        case WriteEnd::BadRequest:
            return;
    }
}

void ServiceWindow::say(const QString& text) {
    LabelState->setText(text);
}

void ServiceWindow::status(const QString& text) {
    c_.showStatus(text);
}

void ServiceWindow::on_outcome(const CommandOutcome& o) {
    const QString text = q(outcome_text(o));
    say(text);
    // A read that did not end ends after its window has closed: the operator must still learn
    // of it. A lost port has its own message box already.
    if (!isVisible() && o.end != CommandEnd::Done && o.end != CommandEnd::PortLost)
        st_.prompts().message(text);
}

}  // namespace kalvor::ui
