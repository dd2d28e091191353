// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/station/station.h"

#include <QDir>

#include "ui/station/prompts.h"

namespace kalvor::ui {

// Members are initialised in declaration order: files is built from model and the current working
// folder, and start_dir, objfile and tipfile then bind as references to strings that files
// returns, so files must come before them in the class. The argument is moved into opt_, so the
// body below reads opt_ and never o.
Station::Station(StationOptions o)
    : files(model, QDir::currentPath().toStdString()),
      start_dir(files.start_dir()),
      objfile(files.objfile()),
      tipfile(files.tipfile()),
      opt_(std::move(o)) {
    // An injected Prompts is only borrowed; without one, a QtPrompts is created and owned through
    // own_prompts_. Either way prompts_ points at a live object for the station's whole life.
    if (opt_.prompts) {
        prompts_ = opt_.prompts;
    } else {
        own_prompts_ = std::make_unique<QtPrompts>();
        prompts_ = own_prompts_.get();
    }
    // The clock follows the same rule: the given one is borrowed, and null falls back to
    // system_clock().
    clock_ = opt_.clock ? opt_.clock : &system_clock();

    // The installation, loaded as kalvorctl loads it: kalvor.ini of the start folder (or the
    // usual places) with the port overrides. No object is named: the types and the object are
    // read by the start-up, as the program settings file names them.
    station::ObjectRequest r;
    // The request carries the start folder, the "COMn=PATH" port overrides and the list of
    // kalvor.ini places, all taken from the options.
    r.cwd = start_dir;
    r.ports = opt_.ports;
    r.install_files = opt_.install_files;
    station::StationObject loaded;
    std::vector<station::LoadWarning> warnings;
    // load_station_object fills loaded and warnings and returns a failure when there is one. On
    // failure, install, trace_file_ and trace_limit_ keep their defaults: an empty trace file and
    // a limit of 0.
    load_failure_ = station::load_station_object(r, loaded, warnings);
    if (load_failure_) {
        // The defaults, with the reason among the warnings.
        install_warnings.push_back(load_failure_->error.message);
    } else {
        install = loaded.install;
        trace_file_ = loaded.trace_file;
        trace_limit_ = loaded.trace_limit;
    }
    // The loader's warnings are appended in both branches, after the failure message, so when
    // loading failed its reason is the first entry.
    for (const station::LoadWarning& w : warnings) install_warnings.push_back(w.text);
    // Service mode is judged from the installation actually kept (the defaults after a failure)
    // together with the positional arguments.
    service_mode_ = is_service_mode(install, opt_.args);
}

Station::~Station() = default;

std::string Station::in_start_dir(const std::string& name) const {
    return files.in_start_dir(name);
}

// The switch has no default, so a StoredWindow value outside the four cases leaves the settings
// unchanged.
void Station::remember_geometry(StoredWindow w, const WindowGeometry& g) {
    switch (w) {
        case StoredWindow::Main:
            settings_.main = g;
            return;
        case StoredWindow::ArchiveChart:
            settings_.chart = g;
            return;
        case StoredWindow::ArchiveManager:
            settings_.archive = g;
            return;
        case StoredWindow::CurrentGraph:
            settings_.graph = g;
            return;
    }
}

void Station::remember_chart_labels(bool date, bool time) {
    uint16_t& f = settings_.flags;
    // Both chart label bits are cleared first and then only the requested ones are set, so every
    // other bit in flags, including the graph's, survives. For example, (date=false, time=true)
    // leaves only kFlagChartTime of the two set.
    f = static_cast<uint16_t>((f & ~(kFlagChartDate | kFlagChartTime)) |
                              (date ? kFlagChartDate : 0) | (time ? kFlagChartTime : 0));
}

void Station::remember_graph_choices(const GraphChoices& c) {
    ProgramSettings& s = settings_;
    // The int choices are narrowed to uint16_t, so a value outside 0..65535 wraps modulo 65536
    // rather than being clamped.
    s.interval = static_cast<uint16_t>(c.interval);
    s.records = static_cast<uint16_t>(c.records);
    s.autosave = static_cast<uint16_t>(c.autosave);
    s.graphs = static_cast<uint16_t>(c.graphs);
    // A negative selector, meaning no signal chosen, is stored as kNoSelection; any other value is
    // narrowed to 16 bits like the fields above.
    for (std::size_t i = 0; i < c.selectors.size(); ++i)
        s.selectors[i] = c.selectors[i] < 0 ? kNoSelection : static_cast<uint16_t>(c.selectors[i]);
    // Only the three graph time-axis bits are replaced, in the same clear-then-set way, so the
    // chart label bits are left as they were.
    s.flags =
        static_cast<uint16_t>((s.flags & ~(kFlagGraphDate | kFlagGraphTime | kFlagGraphSeconds)) |
                              (c.date ? kFlagGraphDate : 0) | (c.time ? kFlagGraphTime : 0) |
                              (c.seconds ? kFlagGraphSeconds : 0));
}

namespace {
// Maps a window kind to a pointer-to-member of its open flag in PanelShared, so the setter and the
// getter below share one mapping.
bool PanelShared::*open_flag(ModelWindowKind w) {
    switch (w) {
        case ModelWindowKind::ElectrodeSetup:
            return &PanelShared::elec_open;
        case ModelWindowKind::InstrumentSettings:
            return &PanelShared::inst_open;
        case ModelWindowKind::PhCalibration:
            return &PanelShared::phcal_open;
    }
    // Reached only for a value outside the enum; such a value falls back to the electrode set-up
    // flag.
    return &PanelShared::elec_open;
}
}  // namespace

bool Station::pick_model_window(int slot) {
    // The choice and its rules are left to model_menu_pick, which works on the device model and
    // the shared panel state pan_.
    return model_menu_pick(model, pan_, slot);
}

void Station::set_model_window_open(ModelWindowKind w, bool open) {
    // Writes through the member pointer chosen by open_flag; the open flags of the other two
    // windows are not touched here.
    pan_.*open_flag(w) = open;
}

bool Station::model_window_open(ModelWindowKind w) const {
    return pan_.*open_flag(w);
}

}  // namespace kalvor::ui
