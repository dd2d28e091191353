#pragma once
// The current-graph recorder: the table of samples, the sampling step every 100 ms while
// connected, the autosave to "Текущий график.txt" (written off the user-interface thread) and
// the write at closing. It has no widgets; the current graph window shows and edits it.
//
// The file is the plant's trend history: a recorder that never read it (the start-up stopped
// before the object was loaded, or the file could not be read whole) never writes it.
#include <QObject>
#include <QTimer>
#include <array>
#include <future>
#include <string>

#include "archive/graph_table.h"
#include "comm/engine_events.h"

namespace kalvor::ui {

class Station;

class GraphRecorder : public QObject {
    Q_OBJECT
  public:
    explicit GraphRecorder(Station& st, QObject* parent = nullptr);
    ~GraphRecorder() override;

    const GraphTable& table() const { return table_; }
    const GraphSettings& settings() const { return settings_; }
    // The file was read (or there was none): the table may be written over it.
    bool loaded() const { return loaded_; }
    bool saving() const { return save_.valid(); }
    std::string file_path() const;

    void set_interval(int seconds);
    void set_records(int records);
    // A new autosave period starts from now.
    void set_autosave(int minutes);

  public Q_SLOTS:
    // Start-up step: time axis from now, read back the file, next autosave time.
    void startup();
    // rdtekgr: the file into the table (after printing, too).
    void read_file();
    // wrtekgr: the table into the file (after any autosave still running); nothing when the
    // file was never read.
    void wrtekgr();
    // "Очистить тек.график": no samples, the time axis from now; the file is not touched.
    void clear();
    // The sampling step, every 100 ms.
    void tick();
    // Stops the sampling for good (closing).
    void stop();
    void onEngineEvent(const kalvor::EngineEvent& e);
    void onConnectionChanged(bool connected);

  Q_SIGNALS:
    // The table changed (a sample, a read, a clear): the series are to be drawn again.
    void changed();

  private:
    double now() const;
    // The instruments whose readings are fresh now, bit k for instrument k.
    uint16_t fresh_now(double now) const;
    void start_autosave();
    void finish_autosave(bool wait);

    Station& st_;
    GraphTable table_;
    GraphSettings settings_;
    bool loaded_ = false;
    bool connected_ = false;
    bool poll_cycle_ = false;
    // When each instrument's last good poll answer came (days; 0: none since connecting).
    std::array<double, 16> answered_{};
    QTimer timer_;  // Timer4
    std::future<Status> save_;
    bool resave_ = false;
};

}  // namespace kalvor::ui
