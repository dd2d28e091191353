// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station's process-wide state that windows share: the device model, installation and
// program settings, the shell flags, the object's files (the station core's). Created before
// the windows and outliving them. The engine, the port and the archive store belong to the
// controller.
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

namespace kalvor::ui {

class Prompts;
class StationSession;

struct StationOptions {
    std::vector<std::string> args;   // positional arguments: the service code, the master code
    std::vector<std::string> ports;  // "COMn=PATH" overrides of the port map
    // Where kalvor.ini is looked for, in order; empty: the start folder, then beside the program.
    std::vector<std::string> install_files;
    // kalvor.ini already loaded by the program's start; empty: loaded here.
    std::optional<Installation> installation;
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
    bool service_mode = false;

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
    ProgramSettings settings;
    PanelShared pan;

    // A path of the start folder.
    std::string in_start_dir(const std::string& name) const;

  private:
    // The session runs the start-up and keeps the shell state.
    friend class StationSession;
    bool first_tick_ = true;
    bool layout_edit_ = false;
    uint16_t pan_dh_ = 0;

    StationOptions opt_;
    std::unique_ptr<Prompts> own_prompts_;
    Prompts* prompts_ = nullptr;
    const Clock* clock_ = nullptr;
};

}  // namespace kalvor::ui
