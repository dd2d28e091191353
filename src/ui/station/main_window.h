#pragma once
// The main window: the plant picture, the menu, the one-text status line, the start-up step,
// and the object file's window side. The instrument panels are its tool windows, kept at
// their offsets from it.
#include <QImage>
#include <QMainWindow>
#include <QTimer>
#include <array>
#include <memory>

#include "model/object_file.h"

class QLabel;

namespace Ui {
class MainWindow;
}

namespace kalvor::ui {

class Station;
class StationController;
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

class MainWindow : public QMainWindow, public ObjectWindows {
    Q_OBJECT
  public:
    MainWindow(Station& st, StationController& controller);
    ~MainWindow() override;

    QString status_text() const;
    PictureView* Image1 = nullptr;
    QLabel* status_label() const { return status_; }
    // Panel `slot` (1..15); null until the start-up step has made it (those of slots outside
    // the object come just after the first paint).
    DevicePanel* panel(int slot) const;

    // The object file's window side.
    void collect(DeviceModel& m) override;
    void hide_panels() override;
    void move_panel(int slot, int pan_x, int pan_y) override;
    void layout_panel(int slot) override;
    void set_title(const std::string& title) override;
    void load_picture(const std::string& podfile) override;
    void refill_signal_choices() override;
    void show_properties(const DeviceModel&) override;

    // rdf_cfg / wrf_cfg of the current object file with this window's side.
    void read_object();
    bool write_object();
    // "Сохранить как" proper: the save dialog proposes the object name; true when the object
    // was written under the chosen name.
    bool save_object_as();
    // wrcfg: the program settings file from the present state; false when it failed (told).
    bool write_program_settings();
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
    // The object was read: the current graph refills its signal choices.
    void signalChoicesChanged();
    // The start-up step reached its end with an object: the current graph starts.
    void startupDone();
    void aboutRequested();
    // "Тек. график" and "Очистить тек.график": the current graph does the work.
    void currentGraphRequested();
    void clearCurrentGraphRequested();
    // "Создать", "Редактировать" (the object file exists), "Сохранить как": the object window
    // does the work.
    void createObjectRequested();
    void editObjectRequested();
    void saveObjectAsRequested();
    // An object read put its properties and composition into the model.
    void propertiesRead();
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
    void onStartupTimer();

  private:
    void startup_step();
    // The files of the start-up step: types, object, port, current graph, connection.
    void startup_files();
    // The rest of the start-up, run once the windows of the start-up step are on screen: the
    // panels of slots the object does not use and the background picture's pixels.
    void finish_startup();
    // In the user's own folder with no object: "Выбрать" or "Создать". True when an object
    // file has been chosen to read.
    bool offer_object();
    // The rest of the start-up once an object is read: opens the port, starts the current
    // graph, connects when asked to.
    void start_line();
    // The panel of a slot, made when it is first needed.
    DevicePanel* ensure_panel(int slot);
    void place_panels();
    void centre();
    // pan_dh from panel 1 once its frame is known; re-lays out the panels when it changed.
    void measure_pan_dh();
    void not_available(const QString& what);
    void message(const std::string& text);

    std::unique_ptr<Ui::MainWindow> ui_;
    Station& st_;
    StationController& controller_;
    std::array<DevicePanel*, 16> panels_{};  // 1..15
    QLabel* status_ = nullptr;
    QTimer startup_timer_;
    bool shown_once_ = false;
    QSize outer_size_;  // from the settings file
    // While the start-up step reads the object, its picture is only checked; finish_startup
    // decodes it.
    bool in_startup_step_ = false;
    bool startup_rest_pending_ = false;
    bool create_after_startup_ = false;  // "Создать" was chosen before the windows existed
    bool line_pending_ = false;          // started in the user's folder without an object
    std::string startup_picture_;
    bool ending_ = false;
};

}  // namespace kalvor::ui
