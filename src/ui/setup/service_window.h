// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the sensor settings table, the parameters table and the thresholds window share: a
// dialog-framed, always-on-top window over the main window for one instrument, a grid of
// texts with a fixed header row and first column, and a line that says what became of the
// command the window posted.
#include <QLabel>
#include <QString>
#include <QTableWidget>
#include <QWidget>
#include <functional>

#include "comm/command_watch.h"
#include "model/text_grid.h"
#include "station/write_transaction.h"

namespace kalvor::ui {

class Station;
class StationController;
class InstrumentWriter;

class ServiceWindow : public QWidget {
    Q_OBJECT
  public:
    // `centre_on` is the main window, over which the window opens centred.
    ServiceWindow(Station& st, StationController& c, QWidget* centre_on, const QString& name);
    int slot = 0;  // the instrument shown

    QTableWidget* StringGrid1 = nullptr;
    // The outcome of the last command the window posted, or why it posted none.
    QLabel* LabelState = nullptr;

  protected:
    // Grid columns and their widths; row 0 and column 0 are fixed (grey, not editable).
    void setup_grid(const std::vector<int>& widths);
    // Puts the texts into the grid, which shows rows 0..rows-1; `editable` says which cells
    // of the other rows the operator may change.
    void show_grid(const TextGrid& g, int rows, const std::function<bool(int col)>& editable);
    // The grid's texts, rows 0..rowCount-1.
    TextGrid grid_texts() const;
    // The cell of a store error becomes current and the status line names it.
    void report_cell(const CellError& e, const char* header);
    // Shows the window centred over the main window (when it was hidden) and raises it.
    void show_centred();
    // Posts `command` for the window's instrument and follows it.
    void post(uint8_t command);
    // Writes the window's entries (`next`, the slot with them): connected and in service mode
    // `command` goes out (`what` names it for the operator) and the object file is saved once
    // the instrument has taken it; otherwise the entries are only saved. Command 0 only saves.
    // The window closes when the write took (the status line says so), or at once outside
    // service mode; it stays open when the file could not be written, the line is down or the
    // instrument did not take the write (then slot and file are as they were).
    void write(uint8_t command, const Tslot& next, std::vector<uint8_t> block, const QString& what);
    // A write is awaiting the instrument's answer.
    bool writing() const;
    // What became of the write; the window says it, the status line too where it matters.
    virtual void on_written(const station::WriteOutcome& o);
    // A text in the window's own state line.
    void say(const QString& text);
    // The status line of the main window.
    void status(const QString& text);

    Station& st_;
    StationController& c_;

  private:
    void on_outcome(const CommandOutcome& o);

    QWidget* centre_on_;
    InstrumentWriter* writer_;
    CommandWatch watch_;              // a read
    std::vector<int> design_widths_;  // the columns' widths at the least
};

}  // namespace kalvor::ui
