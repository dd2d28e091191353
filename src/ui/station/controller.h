// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station's controller: the Qt face of the station core (the line, the archive store, the
// history, publishing), with the timer that steps it; no widgets. Windows ask it for work
// through its slots and learn what happened from its signals; none of them touches the engine
// or the port.
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

#include "station/station_core.h"

namespace kalvor::ui {

class Station;

// A thin adapter: the station core does the work, a timer steps it, and its events come out as
// the typed signals below.
class StationController : public QObject {
    Q_OBJECT
  public:
    explicit StationController(Station& st, QObject* parent = nullptr);
    ~StationController() override;

    // The station's line and archives.
    station::StationCore& core() { return *core_; }
    const station::StationCore& core() const { return *core_; }

    // What windows read.
    const Engine& engine() const { return core_->engine(); }
    const ArchiveStore& archive() const { return core_->archive(); }
    bool port_open() const { return core_->port_open(); }
    // A network port is being opened on a worker thread; the engine gets it when it is ready.
    bool connecting() const { return core_->connecting(); }
    bool connected() const { return core_->connected(); }
    const QString& status() const { return status_; }
    // The line's latest failure (a port that did not open, a port lost, a call the modem could
    // not make), with its kind; none since the line came up.
    const std::optional<station::StationError>& lineFailure() const { return line_failure_; }
    // Line health per instrument, counted from the engine's events since the start (or the
    // last reset).
    const LineHealth& lineHealth() const { return core_->line_health(); }
    // Whether each instrument's readings are live (polled and answering on a standing line).
    const ReadingWatch& readings() const { return core_->readings(); }
    // Where the archive operations ask the operator (the session's questions); null: nobody is
    // asked and every question is answered no.
    void set_archive_windows(ArchiveWindows* w) { core_->set_archive_questions(w); }

    // The broker publisher of kalvor.ini's [mqtt] section; null when publishing is off or could
    // not start (the operator was told why).
    const MqttPublisher* mqtt() const { return core_->publisher(); }
    // The history of kalvor.ini's [history] section: every record received is added to it;
    // null when it is off or could not be opened (the operator was told why).
    const ArchiveHistory* history() const { return core_->history(); }
    // Appends to the history a calibration entry for each sensor of instrument `slot` whose
    // coefficients differ from `before` (with the calibration table's points when
    // `with_points`); a failure is told once and stops nothing.
    void recordCoefficients(int slot, const Tslot& before, bool with_points) {
        core_->record_coefficients(slot, before, with_points);
    }

    // An event taken as if the engine had told it (tests play the engine this way).
    void on_event(const EngineEvent& e) { core_->take_event(e); }

    // Engine tick interval in milliseconds (100 in use; tests step faster). A paced line
    // ([line] quiet_ms in kalvor.ini) is stepped more often while the engine runs.
    void set_tick_interval(int ms) {
        tick_ms_ = ms;
        tick_.setInterval(core_->step_ms(ms));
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
    // The archive manager's runs (the core keeps their store flags and outcomes).
    // "Принять" / "Принять новые": one instrument into the store, not saved.
    void receiveArchive(int slot, bool new_only = false);
    // "Принять всё": the instruments of `slots` in turn, each saved as it comes.
    void receiveArchives(const std::vector<int>& slots, bool new_only = false);
    void startArchiveErase(int slot);
    // The running transfer stops and the store takes no more records.
    void stopArchives();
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
    // The same text with its weight, as the core weighs it (the status line holds outcomes).
    void statusNews(const QString& text, kalvor::News news);
    // The line failed: its kind decides, its text is what the operator was told.
    void lineFailed(kalvor::ErrorKind kind, const QString& text);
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
    // The archive run has told what became of instrument `slot` (the core's archive_run()).
    void archiveOutcome(int slot);
    void modemWindowWanted(bool shown);
    void modemLog(const QString& line);
    // Every event, for windows that want more than the signals above.
    void engineEvent(const kalvor::EngineEvent& e);

  private:
    // Hands what the core tells to the controller.
    struct Relay : station::CoreListener {
        StationController* c = nullptr;
        void on_event(const EngineEvent& e) override { c->relay_event(e); }
        void on_notice(const station::Notice& n) override { c->relay_notice(n); }
    };
    void relay_event(const EngineEvent& e);
    void relay_notice(const station::Notice& n);
    void dispatch(const EngineEvent& e);
    // What the worker opening a network port calls when it is done (on its own thread).
    std::function<void()> opened_callback();

    Station& st_;
    Relay relay_;
    std::unique_ptr<station::StationCore> core_;
    QTimer tick_;
    int tick_ms_ = 100;
    QString status_;
    std::optional<station::StationError> line_failure_;
    QTimer mqtt_tick_;  // hands queued messages over while the engine rests
    int outcomes_told_ = 0;
};

}  // namespace kalvor::ui
