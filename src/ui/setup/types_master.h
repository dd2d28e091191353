// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The device-types master: the object window's third page, where the service engineer edits
// the device types one at a time, copies one, fills the page with the default type, writes a
// type's initial data into an instrument, and saves the types file (which needs a restart).
#include <QWidget>
#include <functional>

#include "model/type_form.h"

class QLineEdit;
class QSpinBox;
class QPushButton;
class QPlainTextEdit;
class QTabWidget;
class QTableWidget;

namespace kalvor::ui {

class Station;

class TypesMaster : public QWidget {
    Q_OBJECT
  public:
    explicit TypesMaster(Station& st, QWidget* parent = nullptr);

    // The composition grid's selected row and a row's "Тип" cell, for "НЗАП".
    std::function<int()> selected_row;
    std::function<std::string(int row)> row_type;

    // Shows the page's contents only with the master code.
    void set_access(bool open);
    bool access() const { return access_; }
    // "Создать" / "Редактировать": the number of types from the table, type 1 shown.
    void load_first();
    // The type whose record the page is tied to (0: none yet).
    int shown() const { return shown_; }
    // The page's texts as they stand.
    TypeForm form();

    QWidget* contents = nullptr;
    QLineEdit* Edit1 = nullptr;
    QSpinBox* SpinEdit3 = nullptr;
    QSpinBox* SpinEdit2 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QTabWidget* PageControl2 = nullptr;
    QSpinBox* SpinEdit4 = nullptr;
    QSpinBox* SpinEdit7 = nullptr;
    QSpinBox* SpinEdit5 = nullptr;
    QSpinBox* SpinEdit6 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QTableWidget* StringGrid2 = nullptr;
    QTableWidget* StringGrid3 = nullptr;
    QTableWidget* StringGrid4 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QPushButton* BitBtn4 = nullptr;
    QPushButton* BitBtn7 = nullptr;
    QPushButton* BitBtn5 = nullptr;
    QPushButton* BitBtn6 = nullptr;

  public Q_SLOTS:
    void onNumberChanged();
    void onCopy();
    void onClear();
    void onSave();
    void onChooseFile();
    void onInitialData();
    void onCountsChanged();
    // The parameters grid's popup: the current row's "Тип".
    void setParamType(const QString& type);

  Q_SIGNALS:
    void status(const QString& text);
    // A wrong entry: the window shows it (the page has put the focus there).
    void inputError(const QString& text);
    // The types file changed: the settings must be written and the program end.
    void restartRequired();

  private:
    void show_form();
    void set_number(int n);
    bool checked(const TypeForm& f, bool saving);

    Station& st_;
    TypeForm form_;
    int shown_ = 0;
    bool access_ = false;
    bool loading_ = false;
};

}  // namespace kalvor::ui
