// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station's process-wide state that windows share: the device model, installation and
// program settings, the shell flags, the object's files (the station core's). Created before
// the windows and outliving them. The engine, the port and the archive store belong to the
// controller. Windows read the station's own state (program settings, the model windows'
// flags, service mode) and change it only through the named operations below; the session
// keeps the rest.
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/device_model.h"
#include "model/inst_clock.h"
#include "model/install_settings.h"
#include "model/panel_layout.h"
#include "model/settings_file.h"
#include "station/object_files.h"
#include "station/station_object.h"

namespace kalvor::ui {

class Prompts;
class StationSession;

// A window whose place and size the program settings file keeps.
enum class StoredWindow { Main, ArchiveChart, ArchiveManager, CurrentGraph };

// The current graph's choices the program settings file keeps.
struct GraphChoices {
    int interval = 0;                // "Интервал, с"
    int records = 0;                 // "К-во записей"
    int autosave = 0;                // "Автосохр.,мин"
    int graphs = 0;                  // the index of "К-во графиков"
    std::array<int, 6> selectors{};  // the signal chosen by each selector; -1: none
    bool date = false, time = false, seconds = false;  // the time axis' labels
};

// The three model-menu windows; one of them at a time is open.
enum class ModelWindowKind { ElectrodeSetup, InstrumentSettings, PhCalibration };

struct StationOptions {
    std::vector<std::string> args;   // positional arguments: the service code, the master code
    std::vector<std::string> ports;  // "COMn=PATH" overrides of the port map
    // Where kalvor.ini is looked for, in order; empty: the start folder, then beside the program.
    std::vector<std::string> install_files;
    const Clock* clock = nullptr;  // the PC clock; null: the system's
    Prompts* prompts = nullptr;    // null: the real dialogs
    bool connect = false;          // connect as soon as the start-up step has opened the port
    // Started in the user's own folder (not in an object's folder): without an object there,
    // the start-up offers to choose one or create one instead of reporting a missing file.
    bool user_folder = false;
};

class Station {
  public:
    explicit Station(StationOptions o);
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    const StationOptions& options() const { return opt_; }
    Prompts& prompts() { return *prompts_; }
    const Clock& clock() const { return *clock_; }

    // Shell state, read by windows and changed through the session's operations.
    bool first_tick() const { return first_tick_; }  // the start-up step has not run yet
    // Panels are being placed by hand; they do not follow the window.
    bool layout_edit() const { return layout_edit_; }
    uint16_t pan_dh() const { return pan_dh_; }  // a panel's frame height: added per row
    // Started with the service code: the instrument writes and the object's editing are open.
    bool service_mode() const { return service_mode_; }

    DeviceModel model;
    // The object and its files, the types and the program settings file (the session turns
    // what becomes of them into its announcements).
    station::ObjectFiles files;
    const std::string& start_dir;  // the working folder at start; Kalvr.cfg lives here
    const std::string& objfile;    // the object file in use
    const std::string& tipfile;    // the types file in use
    // The next object read loads the background picture.
    bool pod_reload() const { return files.pod_reload(); }
    InstallSettings install;
    std::vector<std::string> install_warnings;
    // kalvor.ini could not be taken (a malformed port override): the station runs on the
    // defaults, and the program's start refuses to go on.
    const std::optional<station::LoadFailure>& load_failure() const { return load_failure_; }
    // The decoded traffic log kalvor.ini names (empty: none) and the size at which it rotates.
    const std::string& trace_file() const { return trace_file_; }
    std::size_t trace_limit() const { return trace_limit_; }

    // ---- the program settings file: read at start, written on closing ----
    const ProgramSettings& settings() const { return settings_; }
    // The window's place and size as the file keeps them (the next start opens it there).
    void remember_geometry(StoredWindow w, const WindowGeometry& g);
    // The archive chart's time labels: date, time.
    void remember_chart_labels(bool date, bool time);
    void remember_graph_choices(const GraphChoices& c);

    // ---- the model-menu windows (electrode set-up, instrument settings, pH calibration) ----
    // The instrument and type they open for, and which of them is open.
    const PanelShared& pan() const { return pan_; }
    // Item 1..3 of panel `slot`'s model menu: false (nothing changes) while one of the three
    // windows is open; otherwise the instrument and its type are taken for the window.
    bool pick_model_window(int slot);
    void set_model_window_open(ModelWindowKind w, bool open);
    bool model_window_open(ModelWindowKind w) const;

    // A path of the start folder.
    std::string in_start_dir(const std::string& name) const;

  private:
    // The session runs the start-up and keeps the shell state.
    friend class StationSession;
    bool first_tick_ = true;
    bool layout_edit_ = false;
    uint16_t pan_dh_ = 0;
    bool service_mode_ = false;
    ProgramSettings settings_;
    PanelShared pan_;
    std::optional<station::LoadFailure> load_failure_;
    std::string trace_file_;
    std::size_t trace_limit_ = 0;

    StationOptions opt_;
    std::unique_ptr<Prompts> own_prompts_;
    Prompts* prompts_ = nullptr;
    const Clock* clock_ = nullptr;
};

}  // namespace kalvor::ui
