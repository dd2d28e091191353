#pragma once
// The station's controller: owns the command engine, the serial port, the engine's tick timer
// and the archive store, and has no widgets. Windows ask it for work through its slots and
// learn what happened from its signals; none of them touches the engine or the port.
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

#include "archive/archive_store.h"
#include "comm/background_open.h"
#include "comm/command_engine.h"
#include "comm/line_health.h"
#include "comm/poll_watch.h"
#include "comm/reading_watch.h"
#include "comm/serial_port.h"
#include "history/station_history.h"
#include "mqtt/mqtt_publisher.h"

namespace kalvor::ui {

class Station;

class StationController : public QObject, public EngineListener {
    Q_OBJECT
  public:
    explicit StationController(Station& st, QObject* parent = nullptr);
    ~StationController() override;

    // What windows read.
    const Engine& engine() const { return *engine_; }
    ArchiveStore& archive() { return archive_; }
    bool port_open() const { return port_ && port_->is_open(); }
    // A network port is being opened on a worker thread; the engine gets it when it is ready.
    bool connecting() const { return opening_ != nullptr; }
    bool connected() const { return engine_->connected(); }
    const QString& status() const { return status_; }
    // Line health per instrument, counted from the engine's events since the start (or the
    // last reset).
    const LineHealth& lineHealth() const { return health_; }
    // Whether each instrument's readings are live (polled and answering on a standing line).
    const ReadingWatch& readings() const { return readings_; }
    // Where the archive operations ask the operator (the session's questions); null: nobody is
    // asked and every question is answered no.
    void set_archive_windows(ArchiveWindows* w);
    ArchiveWindows& archive_questions() { return *questions_; }

    // The engine's events, turned into the signals below.
    void on_event(const EngineEvent& e) override;

    // The broker publisher of kalvor.ini's [mqtt] section; null when publishing is off or could
    // not start (the operator was told why).
    const MqttPublisher* mqtt() const { return mqtt_.get(); }
    // The history of kalvor.ini's [history] section: every record received is added to it;
    // null when it is off or could not be opened (the operator was told why).
    ArchiveHistory* history() { return history_.history.get(); }
    // Appends to the history a calibration entry for each sensor of instrument `slot` whose
    // coefficients differ from `before` (with the calibration table's points when
    // `with_points`); a failure is told once and stops nothing.
    void recordCoefficients(int slot, const Tslot& before, bool with_points);

    // Engine tick interval in milliseconds (100 in use; tests step faster). A paced line
    // ([line] quiet_ms in kalvor.ini) is stepped more often while the engine runs.
    void set_tick_interval(int ms) {
        tick_ms_ = ms;
        tick_.setInterval(engine_->step_ms(ms));
    }

  public Q_SLOTS:
    // rcom: opens the port of the current object; a failure is reported in a message box. With
    // a trace file in kalvor.ini the port's traffic is written there. A network port is opened
    // on a worker thread (the lookup and the connection may take seconds): the status line says
    // the station is connecting, and the windows keep working meanwhile.
    void openPort();
    void closePort();
    // Closes an open port and opens the current object's port again.
    void reopenPort();
    // "Соединение"; a network port that was lost (the serial server dropped the connection) or
    // could not be opened is opened again first.
    void connectLine();
    void disconnectLine();
    // The line health counters start anew.
    void resetLineHealth();
    void modemRedial();
    void modemHangUp();
    // Stops the tick for good (the station is closing).
    void stop();

    // Posts a command (an instrument command code) for instrument `slot`.
    void post(int slot, int command);
    void setParamWriteBlock(const std::vector<uint8_t>& block);
    // With `new_only` ("Принять новые") only the records the history lacks are asked for.
    void startArchiveRead(int slot, bool new_only = false);
    void startArchiveRun(const std::vector<int>& slots, bool new_only = false);
    void startArchiveErase(int slot);
    void archiveNextInstrument();
    // Drops the pending and awaited commands (a running transfer stops).
    void cancelCommands();

    // What the operator is watching.
    void setPanelShown(int slot, bool shown);
    void setArchiveWatch(bool shown, int selected);
    void setCalibrationWatch(int window, bool shown, int channel);
    void setCalibrationInstrument(int slot);
    void setCompositionRow(int row);

    // A text for the status line from a window ("Соединение не установлено", "Ошибка ввода").
    void showStatus(const QString& text);

  Q_SIGNALS:
    void statusChanged(const QString& text);
    // A message box the operator must acknowledge.
    void message(const QString& text);
    void connectionChanged(bool connected);
    void panelChanged(int slot);
    void pollDecoded(int slot, int status);
    void settingsReceived(int slot);
    void paramsReceived(int slot);
    void clockReceived(int slot, const QString& text);
    void codeReceived(int window, const QString& code);
    void calibrationLive(int window, const QString& text);
    void acknowledged(int slot, int command, int result);
    void compositionChanged(int row);
    void archiveGauges(int received_percent, int bad);
    void archiveLinesChanged();
    void archiveFinished(int slot);
    void archiveAbsent(int slot);
    void archiveStopped(int slot, bool noisy);
    void archiveSelected(int slot);
    void archiveRunEnded();
    void modemWindowWanted(bool shown);
    void modemLog(const QString& line);
    // Every event, for windows that want more than the signals above.
    void engineEvent(const kalvor::EngineEvent& e);

  private:
    void dispatch(const EngineEvent& e);
    // Takes the outcome of the network open in progress to the engine.
    void takeOpenedPort();
    // Puts an opened port (or reports why it did not open) under the engine.
    void usePort(BackgroundOpen::Opened r);
    // Forgets a network open in progress; the port it may still open is closed by its worker.
    void cancelOpening();
    void startPublishing();
    void serviceMqtt();

    Station& st_;
    ArchiveStore archive_;
    StationHistory history_;
    bool history_told_ = false;
    std::unique_ptr<SerialPort> port_;
    std::unique_ptr<Engine> engine_;
    std::shared_ptr<BackgroundOpen> opening_;
    QString opening_text_;            // the status line while connecting
    bool connect_when_open_ = false;  // "Соединение" came while the port was being opened
    ArchiveWindows no_windows_;
    ArchiveWindows* questions_ = &no_windows_;
    PollWatch poll_watch_;
    LineHealth health_;
    ReadingWatch readings_;
    QTimer tick_;
    int tick_ms_ = 100;
    QString status_;
    std::unique_ptr<MqttPublisher> mqtt_;
    QTimer mqtt_tick_;  // hands queued messages over while the engine rests
    bool mqtt_connected_ever_ = false;
};

}  // namespace kalvor::ui
