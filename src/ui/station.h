#pragma once
// The station's process-wide state: the device model, installation and program settings, the
// shell flags, the serial port and the archive store, and the windows once they exist. Created
// before the windows and outliving them.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_store.h"
#include "comm/command_engine.h"
#include "model/device_model.h"
#include "model/install_settings.h"
#include "model/panel_layout.h"
#include "model/settings_file.h"

class QWidget;

namespace kalvor::ui {

class Prompts;
class TForm1;
class TForm2;
class TFormobj;
class TFormporog;
class TFormarh;
class TFormARHGR;
class TFormTGR;
class TFormmnast;
class TFormparam;
class TFormclb1;
class TFormclb2;
class TFormoprog;
class TFormmodem;

struct StationOptions {
    std::vector<std::string> args;   // positional arguments: the service code, the master code
    std::vector<std::string> ports;  // "COMn=PATH" overrides of the port map
    // Where kalvor.ini is looked for, in order; empty: the start folder, then beside the program.
    std::vector<std::string> install_files;
    const Clock* clock = nullptr;  // the PC clock; null: the system's
    Prompts* prompts = nullptr;    // null: the real dialogs
    bool connect = false;          // connect as soon as the start-up step has opened the port
    // Print "kalvor: first panel <ns>" (CLOCK_REALTIME) to stderr when the first panel has
    // been painted; with quit_after_mark the station then closes as the operator would.
    bool startup_mark = false;
    bool quit_after_mark = false;
};

// The windows, filled in as they are created. Panels are numbered 1..15.
struct Windows {
    TForm1* form1 = nullptr;
    TFormobj* formobj = nullptr;
    TFormporog* formporog = nullptr;
    TFormarh* formarh = nullptr;
    TFormARHGR* formarhgr = nullptr;
    TFormTGR* formtgr = nullptr;
    TFormmnast* formmnast = nullptr;
    TFormparam* formparam = nullptr;
    TFormclb1* formclb1 = nullptr;
    TFormclb2* formclb2 = nullptr;
    TFormoprog* formoprog = nullptr;
    TFormmodem* formmodem = nullptr;
    std::array<TForm2*, kSlots + 1> panels{};
    // The electrode set-up, instrument settings and calibration windows; created when first
    // opened from a panel, null until then.
    QWidget* form3 = nullptr;
    QWidget* form4 = nullptr;
    QWidget* form5 = nullptr;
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

    // Shell state.
    std::string start_dir;  // the working folder at start; Kalvr.cfg lives here
    std::string objfile = kDefaultObjectFile;
    std::string tipfile = kDefaultTypesFile;
    bool first_tick = true;
    bool layout_edit = false;
    bool pod_reload = true;
    uint16_t pan_dh = 0;
    bool service_mode = false;

    DeviceModel model;
    InstallSettings install;
    std::vector<std::string> install_warnings;
    ProgramSettings settings;
    ArchiveStore archive;
    PanelShared pan;
    std::unique_ptr<SerialPort> port;
    Engine* engine = nullptr;  // owned by the main window
    Windows w;

    bool port_open() const { return port && port->is_open(); }
    // A path of the start folder.
    std::string in_start_dir(const std::string& name) const;

  private:
    StationOptions opt_;
    std::unique_ptr<Prompts> own_prompts_;
    Prompts* prompts_ = nullptr;
    const Clock* clock_ = nullptr;
};

}  // namespace kalvor::ui
