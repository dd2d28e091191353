#pragma once
// The main window (TForm1): the plant picture, the menu, the one-text status line, the four
// timers and the start-up step. It is the command engine's front end and the object file's
// window side; panels are kept at their offsets from it.
#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QTimer>
#include <memory>

#include "comm/command_engine.h"
#include "comm/engine_frontend.h"
#include "model/object_file.h"

class QLabel;

namespace Ui {
class TForm1;
}

namespace kalvor::ui {

class Station;
class TForm2;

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

class TForm1 : public QMainWindow, public EngineFrontEnd, public ObjectWindows {
    Q_OBJECT
  public:
    explicit TForm1(Station& st);
    ~TForm1() override;

    QString status_text() const;
    PictureView* Image1 = nullptr;
    QLabel* status_label() const { return status_; }

    // Engine tick interval in milliseconds (100 in use; tests step faster).
    void set_tick_interval(int ms);
    // Called by each panel once, when it is painted for the first time.
    void panel_painted(int slot);
    // Saves a picture of the whole screen once every shown panel holds a reading (or after a
    // further 15 s), no earlier than `after_ms` after start, then closes the station.
    void screenshot_when_ready(const QString& file, int after_ms);

    // The command engine's front end.
    void set_status(const std::string& text) override;
    bool service_mode() const override;
    bool panel_shown(int slot) const override;
    void panel_changed(int slot) override;
    void connection_marks(bool connected) override;
    void timers(bool engine_on, bool modem_on) override;
    void modem_window(bool shown) override;
    void modem_log(const std::string& line) override;
    void message(const std::string& text) override;
    bool ask_yes_no(const std::string& question) override;
    void warn(const std::string& text) override;

    // The object file's window side.
    void collect(DeviceModel& m) override;
    void hide_panels() override;
    void move_panel(int slot, int pan_x, int pan_y) override;
    void layout_panel(int slot) override;
    void set_title(const std::string& title) override;
    void load_picture(const std::string& podfile) override;
    void refill_signal_choices() override;

    // rdf_cfg / wrf_cfg of the current object file with this window's side.
    void read_object();
    bool write_object();
    // rcom: open the port of the current object (the caller closes an open one first).
    void rcom();

  public Q_SLOTS:
    void N2Click();   // "Создать"
    void N3Click();   // "Выбрать"
    void N4Click();   // "Сохранить как"
    void N6Click();   // "Редактировать"
    void N7Click();   // "Настр.изображ."
    void N9Click();   // "Соединение"
    void N5Click();   // "Рассоединение"
    void N10Click();  // "Архив"
    void N11Click();  // "Тек. график"
    void N12Click();  // "Показать все"
    void N13Click();  // "Очистить тек.график"
    void N14Click();  // "О программе"

  Q_SIGNALS:
    void closed();

  protected:
    void showEvent(QShowEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private Q_SLOTS:
    void Timer1Timer();  // start-up timer
    void Timer2Timer();  // engine timer; steps the modem dialogue while that runs instead
    void Timer3Timer();  // current-graph timer
    void ScreenshotTimer();

  private:
    void startup_step();
    void place_panels();
    void wrcfg();
    void not_available(const QString& what);
    TForm2* panel(int slot) const;

    std::unique_ptr<Ui::TForm1> ui_;
    Station& st_;
    std::unique_ptr<Engine> engine_;
    QLabel* status_ = nullptr;
    QTimer Timer1, Timer2, Timer3;
    bool shown_once_ = false;
    bool marked_ = false;
    QElapsedTimer since_start_;
    QTimer screenshot_timer_;
    QString screenshot_file_;
    int screenshot_after_ms_ = 0;
    qint64 screenshot_due_ = -1;
    int shot_shown_ = 0, shot_ready_ = 0;
};

}  // namespace kalvor::ui
