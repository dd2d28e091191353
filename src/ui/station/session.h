// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station's session: the Qt adapter of the core's object files, beside the controller and,
// like it, without widgets. It asks the operator for file names and passes them to the core
// (open, choose, save as, create), turns the core's object events into its announcements, shows
// the core's failures, and holds the current-graph recorder and the archive store's questions.
// Windows refresh themselves from its announcements and never read or write these files.
#include <QObject>
#include <QTimer>
#include <memory>
#include <string>

#include "station/object_files.h"
#include "station/startup_run.h"
#include "station/station_core.h"
#include "ui/station/graph_recorder.h"

namespace kalvor::ui {

class Station;
class StationController;

class StationSession : public QObject,
                       station::ObjectListener,
                       station::StartupPrompt,
                       station::StartupLine {
    Q_OBJECT
  public:
    // Reads the program settings file into the station (the object and types files to use, the
    // windows' places and choices) and has the archive store ask its questions through the
    // station's prompts. The start-up runs on the first tick of its timer, once the event loop
    // runs.
    StationSession(Station& st, StationController& c, QObject* parent = nullptr);
    ~StationSession() override;

    GraphRecorder& recorder() { return *recorder_; }
    // The line is open and the recorder started: an object with instruments was loaded.
    bool line_started() const { return startup_->line_started(); }
    // "Создать" was chosen at start-up before the windows that create an object existed; true
    // once, then false.
    bool take_create_request();

    // The start-up (the core's run): types, object, then the line and the recorder. Stops when
    // there are no types, no object, or an object of 0 instruments. Runs once; the timer calls
    // it.
    void startup();
    // The start-up will not run (the station closes before it did).
    void cancel_startup() { startup_timer_.stop(); }
    // "Настр.изображ." on or off; closing and the object window's close or OK end it too.
    void set_layout_edit(bool on);
    // The panels' frame height, measured on panel 1 (added to every panel's layout).
    void set_panel_frame(uint16_t dh);
    // rdf_cfg of the current object file; announces objectLoaded. The first object with
    // instruments after a stopped start-up opens the line and starts the recorder.
    bool reload();
    // "Выбрать": the operator chooses an object file; it is read and the line follows it. False
    // when cancelled or not read.
    bool choose();
    // wrf_cfg of the current object file; announces objectSaved. False when the write failed
    // (the operator has been told; the previous file is whole).
    bool save();
    // "Сохранить как": the operator chooses a name (the object's name proposed); the object is
    // written under it. False when cancelled or not written.
    // `own`: the object file in use is proposed, not a new file named after the object.
    bool save_as(bool own = false);
    // "Создать": the defaults of a new object in the model; nothing is written.
    void create();
    // The object's line settings were confirmed: the port is opened anew with them (closed
    // when the object has no instruments); a port that cannot be opened is reported.
    void follow_object_line();
    // wrcfg: the program settings file from the station's present state.
    bool write_program_settings();
    // Closing: the program settings and the current-graph file.
    void close();

  Q_SIGNALS:
    // An object read ended: `read` false when the file was missing or wrong (0 instruments
    // now). Panels, title, picture, the object window and the signal choices follow it.
    void objectLoaded(bool read);
    // The object was written: the title follows it.
    void objectSaved();
    // Before the object is written: whoever holds a part of it (the panels' places) stores it.
    void aboutToSave();
    // A new object's defaults are in the model.
    void objectCreated();
    // The start-up is about to read the files: what the object's layout needs is made now.
    void startupBegins();
    // The start-up has run (the object read, the line started, or stopped where it had to).
    void startupEnded();

  private:
    void on_object(station::ObjectEvent e) override;
    void on_warning(const std::string& file, const std::string& text) override;
    void on_failure(const station::StationError& e) override;
    // The start-up's questions, through the station's prompts.
    int choose(const std::string& text, const std::vector<std::string>& choices) override;
    std::string open_object_file(const std::string& dir, const std::string& proposed) override;
    // The start-up's line: the controller's, and the recorder.
    bool port_open() const override;
    void open_port() override;
    void connect_line() override;
    void start_recording() override;
    void status(const std::string& text) override;
    void message(const std::string& text);

    Station& st_;
    StationController& c_;
    std::unique_ptr<GraphRecorder> recorder_;
    std::unique_ptr<ArchiveWindows> questions_;
    std::unique_ptr<station::StartupRun> startup_;
    QTimer startup_timer_;
    bool create_request_ = false;
};

}  // namespace kalvor::ui
