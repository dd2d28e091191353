// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: the plant picture, the menu and the one-text status line. The instrument
// panels are its tool windows, kept at their offsets from it; they, the title and the picture
// follow the session's object. It reads and writes no file: the session does.
#include <QImage>
#include <QMainWindow>
#include <QTimer>
#include <array>
#include <memory>

#include "model/device_model.h"

class QLabel;

namespace Ui {
class MainWindow;
}

namespace kalvor::ui {

class Station;
class StationController;
class StationSession;
class StatusLine;
class DevicePanel;

// The client area: the background picture scaled to fit with its proportions kept, centred.
class PictureView : public QWidget {
    Q_OBJECT
  public:
    explicit PictureView(QWidget* parent);
    void set_picture(const QImage& img);
    const QImage& picture() const { return img_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QImage img_;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    MainWindow(Station& st, StationController& controller, StationSession& session);
    ~MainWindow() override;

    QString status_text() const;
    PictureView* Image1 = nullptr;
    QLabel* status_label() const { return status_; }
    // The status line's keeper: the outcome held, the log of recent ones.
    StatusLine* status_line() const { return status_line_; }
    // Panel `slot` (1..15); null until the start-up step has made it (those of slots outside
    // the object come just after the first paint).
    DevicePanel* panel(int slot) const;

    void move_panel(int slot, int pan_x, int pan_y);
    // The background picture named by an object (looked up beside the object file, then in the
    // start folder; said on the status line when it is in neither place).
    void load_picture(const std::string& podfile);
    // The window's place and size into the program settings (before they are written).
    void remember_geometry();
    // Ends the program at once, without the closing steps (the types master after a types
    // file change: the settings were written before).
    void end_program();

  public Q_SLOTS:
    void onCreateObject();       // "Создать"
    void onChooseObject();       // "Выбрать"
    void onSaveObjectAs();       // "Сохранить как"
    void onEditObject();         // "Редактировать"
    void onLayoutEditing();      // "Настр.изображ."
    void onConnect();            // "Соединение"
    void onDisconnect();         // "Рассоединение"
    void onArchive();            // "Архив"
    void onCurrentGraph();       // "Тек. график"
    void onShowAll();            // "Показать все"
    void onClearCurrentGraph();  // "Очистить тек.график"
    void onAbout();              // "О программе"
    void onLineHealth();         // "Состояние линии" (service mode)

  Q_SIGNALS:
    // The start-up is over, the first windows are on screen: what the operator does not see
    // yet can be made now.
    void startupFinished();
    // A panel was made (during the start-up step), for whoever wires it.
    void panelCreated(kalvor::ui::DevicePanel* panel);
    void aboutRequested();
    // "Тек. график" and "Очистить тек.график": the current graph does the work.
    void currentGraphRequested();
    void clearCurrentGraphRequested();
    // "Создать", "Редактировать" (the object file exists), "Сохранить как": the object window
    // does the work.
    void createObjectRequested();
    void editObjectRequested();
    void saveObjectAsRequested();
    // "Архив": the archive manager opens.
    void archiveRequested();
    // "Состояние линии": the line health window opens.
    void lineHealthRequested();
    // The station is closing: what must be saved is saved on this signal.
    void closing();
    void closed();

  protected:
    void showEvent(QShowEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private Q_SLOTS:
    // The session's start-up: panel 1 and the panels' frame height before the object is read;
    // the rest once the first windows are on screen.
    void onStartupBegins();
    void onStartupEnded();
    // The session's object was read (or the read failed: no panel stays shown).
    void onObjectLoaded(bool read);
    // "Создать": the panels go to their starting places, hidden.
    void onObjectCreated();
    // Before the object is written: the panels' present offsets into the model.
    void collect();
    void hide_panels();
    void layout_panel(int slot);

  private:
    // The rest of the start-up, run once the windows of the start-up step are on screen: the
    // panels of slots the object does not use and the background picture's pixels.
    void finish_startup();
    // The panel of a slot, made when it is first needed.
    DevicePanel* ensure_panel(int slot);
    void place_panels();
    void centre();
    // pan_dh from panel 1 once its frame is known; re-lays out the panels when it changed.
    void measure_pan_dh();
    void message(const std::string& text);

    std::unique_ptr<Ui::MainWindow> ui_;
    Station& st_;
    StationController& controller_;
    StationSession& session_;
    std::array<DevicePanel*, 16> panels_{};  // 1..15
    QLabel* status_ = nullptr;
    StatusLine* status_line_ = nullptr;
    bool shown_once_ = false;
    QSize outer_size_;  // from the settings file
    // While the start-up step reads the object, its picture is only checked; finish_startup
    // decodes it.
    bool in_startup_step_ = false;
    bool startup_rest_pending_ = false;
    std::string startup_picture_;
    bool ending_ = false;
};

}  // namespace kalvor::ui
