// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The object configuration window: the object's name, line, modem, picture and composition
// table, with auto-detection of the instruments, and the device-types master as its third
// page. Its entries reach the model (and the object file) only through OK or "Сохранить как",
// and only when every entry is right.
#include <QWidget>
#include <functional>
#include <vector>

#include "comm/detect_run.h"
#include "model/object_form.h"

class QLineEdit;
class QSpinBox;
class QComboBox;
class QPushButton;
class QLabel;
class QTabWidget;
class QTableWidget;
class QMenu;

namespace kalvor::ui {

class Station;
class StationController;
class AutoDetection;
class TypesMaster;

class ObjectWindow : public QWidget {
    Q_OBJECT
  public:
    ObjectWindow(Station& st, StationController& c, QWidget* centre_on);

    // Set by the station's set-up: the session's "Сохранить как" (true when written) and its
    // object read, which lays the panels out anew.
    std::function<bool()> save_as;
    // Asks where to save with the file the object was read from proposed; false when refused
    // or failed.
    std::function<bool()> save;
    std::function<void()> read_back;
    // Ends the panels' placement by hand (the window closed or confirmed).
    std::function<void()> end_layout_edit;

    // The count rule applies to the object being edited: old_kvo is its number of devices (as
    // read, or 1 for a new object) and kvo_changed says the operator changed the count since.
    int old_kvo = 0;            // the number of devices when editing began
    bool kvo_changed = false;   // the count changed: slots beyond old_kvo need their defaults
    bool save_pending = false;  // OK asked for a file name and nothing was written yet
    int slot = 0;

    QTabWidget* PageControl1 = nullptr;
    QLineEdit* Editnam = nullptr;
    QSpinBox* SpinEdit1 = nullptr;
    QComboBox* ComboBod = nullptr;
    QLineEdit* Editinimod = nullptr;
    QLineEdit* Edittlf = nullptr;
    QComboBox* ComboNum = nullptr;
    QSpinBox* Spinkvo = nullptr;
    QLabel* Image1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QTableWidget* StringGrid1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QPushButton* BBtnAutoOp = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QLabel* LabelState = nullptr;
    TypesMaster* master = nullptr;

    // The entries as they stand.
    ObjectForm form();
    // The composition grid's selected row (1..N), 1 when none.
    int selected_row() const;

  public Q_SLOTS:
    // Opens the window on the current object (the screenshot option and "Редактировать").
    void openFor(int slot);
    // A new object's defaults are in the model ("Создать"): shown, to be confirmed.
    void createObject();
    void editObject();
    // "Сохранить как" of the main menu: the entries, when right, go into the model and the
    // object is written under a chosen name. True when written.
    bool saveAs();
    void onOk();
    void onAutoDetect();
    void onChoosePicture();
    void onCountChanged();
    // A type chosen from the composition grid's popup.
    void setRowType(const QString& type);
    // The object read into the model: the entries show it, and it is the object being edited.
    void refresh();
    void refreshRow(int row);

  Q_SIGNALS:
    // Auto-detection from `row`: panels row..15 to their starting places, hidden.
    void detectPlaced(int row);
    // OK took the object's entries: the line follows its settings.
    void lineSettingsConfirmed();
    void pictureChosen(const QString& file);
    void restartRequired();

  protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    void show_form();
    void show_preview(const std::string& file);
    bool checked(const ObjectForm& f);
    // The entries just filled from the model become what OK compares with; what the controls
    // could not hold of them is named in the window.
    void note_loaded(const ObjectForm& baseline);
    void report(const QString& text);
    void update_access();
    void show_window();

    Station& st_;
    StationController& c_;
    QWidget* centre_on_;
    ObjectForm form_;
    // The entries as the window was filled from the model (a new object: none). OK checks
    // strictly only what differs from them, so cells another station wrote are kept.
    ObjectForm loaded_;
    bool loading_ = false;
    AutoDetection* detect_;  // the core's auto-detection run
};

}  // namespace kalvor::ui
