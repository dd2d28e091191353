// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The current-graph recorder of the station: the core's recording (table, sampling, freshness,
// autosave, the write at closing) stepped by a 100 ms timer, with the station's clock, its
// failures shown to the operator and its changes announced. It has no widgets; the current
// graph window shows and edits it.
#include <QObject>
#include <QTimer>
#include <string>

#include "archive/graph_table.h"
#include "comm/engine_events.h"
#include "station/graph_recorder.h"

namespace kalvor::ui {

class Station;

class GraphRecorder : public QObject {
    Q_OBJECT
  public:
    explicit GraphRecorder(Station& st, QObject* parent = nullptr);
    ~GraphRecorder() override;

    const GraphTable& table() const { return core_.table(); }
    const GraphSettings& settings() const { return core_.settings(); }
    // The file was read (or there was none): the table may be written over it.
    bool loaded() const { return core_.loaded(); }
    bool saving() const { return core_.saving(); }
    std::string file_path() const { return core_.file_path(); }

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

    Station& st_;
    station::GraphRecorder core_;
    QTimer timer_;  // Timer4
};

}  // namespace kalvor::ui
