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

namespace kalvor::ui {

class Station;
class StationController;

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
    // After the slot took the window's entries: saves the object file and, connected and in
    // service mode, posts `command` (`what` names it for the operator). The window closes
    // when the instrument has taken the write (the status line says so), or at once outside
    // service mode; it stays open when the file could not be written, the line is down or the
    // instrument did not take the write.
    void save_and_write(uint8_t command, const QString& what);
    // A text in the window's own state line.
    void say(const QString& text);
    // The status line of the main window.
    void status(const QString& text);

    Station& st_;
    StationController& c_;

  private:
    void on_outcome(const CommandOutcome& o);

    QWidget* centre_on_;
    CommandWatch watch_;
    std::vector<int> design_widths_;  // the columns' widths at the least
};

}  // namespace kalvor::ui
