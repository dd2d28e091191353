// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What calibration windows 1 and 2 share: the channel selector, the live reading and code of
// the selected channel, the table of calibration points and the coefficient table of one
// instrument, and the moves between those tables and the instrument's slot.
#include <QWidget>
#include <optional>
#include <vector>

#include "calib/clb_slot.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace kalvor::ui {

class Station;

class CalibrationPane : public QWidget {
    Q_OBJECT
  public:
    // `window` is 1 or 2, the number the engine's code-D reads know the window by.
    CalibrationPane(Station& st, int window);

    int window() const { return window_; }
    int slot = 0;  // the instrument the window is open for

    QComboBox* ComboBox2 = nullptr;       // channel selector
    QLineEdit* Edit3 = nullptr;           // live reading of the selected channel
    QLabel* Label1 = nullptr;             // "Код:"
    QLineEdit* Edit4 = nullptr;           // code of the selected channel
    QTableWidget* StringGrid3 = nullptr;  // calibration points: columns 1..4, rows 1..5
    QTableWidget* StringGrid4 = nullptr;  // coefficients: rows 0..2

    // Cell (column 1..4, row 1..5) of the calibration table.
    QString cell(int column, int row) const;
    void set_cell(int column, int row, const QString& text);
    void set_current_cell(int column, int row);
    int current_row() const;  // 1..5
    // Coefficient text of row 0 (A0), 1 (1/A1) or 2 (A2*10000).
    QString coef(int row) const;
    void set_coef(int row, const QString& text);

    // The selected channel 0..7, or -1 when none is.
    int selection() const;
    // Shown and with a channel selected: the window takes part in the buttons of window 1.
    bool active() const;

    // Fills the selector with the instrument's channels, selects `index` (none when there are
    // not that many) and loads its points.
    void fill(int index);
    // Stores the shown points of the previous channel into the slot and, for another
    // channel, loads that channel's points and coefficients.
    void selection_change();
    // "в таб.": the shown code into column 2 of `row`; the next row becomes current.
    void take_code(int row);
    // "Расчет" on this window's tables; false (after telling the operator) on an error.
    bool calculate();
    // "Корр. А0" with the true value typed in window 1; false on an invalid text.
    bool correct_a0(const QString& truth);
    // The coefficient texts as 4-byte floats; an invalid text becomes current and gives none.
    std::optional<ClbCoefs> coefficients();

  public Q_SLOTS:
    // The engine's code-D answer and the channel's live text from a poll.
    void setCode(const QString& code);
    void setLive(const QString& text);

  Q_SIGNALS:
    // What the engine should read for this window.
    void watchChanged(int window, bool shown, int channel);
    // A text for the status line ("OK!", "Ошибка ввода").
    void status(const QString& text);

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    // Places the controls; the two windows differ in places and widths only.
    struct Layout {
        QRect combo, live, label, code, points, coefs;
        int points_widths[5];
        QString code_label;
    };
    void place(const Layout& l);
    Station& st_;

  private:
    void tell_watch();
    void tell_watch(bool shown);
    Tslot* slot_ptr();

    int window_;
    int prev_ = -1;                   // the previous selection, -1: none
    std::vector<int> points_widths_;  // the points table's column widths at the least
};

}  // namespace kalvor::ui
