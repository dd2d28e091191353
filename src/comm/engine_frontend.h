#pragma once
// What the command engine needs from whichever front end runs it (the station's windows, the
// console, a test recorder). Everything has a harmless default so a front end implements only
// what it shows.
#include <string>

#include "archive/archive_store.h"

namespace kalvor {

class EngineFrontEnd : public ArchiveWindows {
public:
    virtual ~EngineFrontEnd() = default;

    // The main window's one-text status line.
    virtual void set_status(const std::string& /*text*/) {}
    // Whether the program runs in service mode (writes to instruments allowed).
    virtual bool service_mode() const { return false; }

    // Panels: shown or not; the engine keeps their texts and colours (Engine::panels) and
    // says when one changed.
    virtual bool panel_shown(int /*slot*/) const { return false; }
    virtual void panel_changed(int /*slot*/) {}

    // Archive manager: shown, the instrument selected there, its clock field.
    virtual bool archive_shown() const { return false; }
    virtual int archive_selected() const { return 1; }
    virtual void archive_clock(const std::string& /*text*/) {}

    // Calibration windows 1 and 2: shown, channel selection (0..7, -1 none), the instrument
    // of window 1, its live-value field and code field.
    virtual bool clb_shown(int /*window*/) const { return false; }
    virtual int clb_channel(int /*window*/) const { return -1; }
    virtual int clb_instrument() const { return 1; }
    virtual void clb_live(int /*window*/, const std::string& /*text*/) {}
    virtual void clb_code(int /*window*/, const std::string& /*text*/) {}

    // Sensor settings table and parameters table: refresh from the slot when shown.
    virtual void settings_table_refresh() {}
    virtual void params_table_refresh() {}

    // A decoded settings or parameter answer, a clock read, an acknowledgement: the window
    // that asked may want to know (the console prints these).
    virtual void settings_received(int /*slot*/) {}
    virtual void params_received(int /*slot*/) {}
    virtual void clock_received(int /*slot*/, const std::string& /*text*/) {}
    virtual void acknowledged(int /*slot*/, int /*command*/, int /*result*/) {}
    virtual void poll_decoded(int /*slot*/, int /*status*/) {}
    virtual void gave_up(int /*slot*/) {}

    // Menu check marks of "Соединение" / "Рассоединение" and the two timers.
    virtual void connection_marks(bool /*connected*/) {}
    virtual void timers(bool /*engine_on*/, bool /*modem_on*/) {}

    // Modem window: shown or hidden, a log line.
    virtual void modem_window(bool /*shown*/) {}
    virtual void modem_log(const std::string& /*line*/) {}

    // Archive manager during a transfer: move its selector to the next entry and return that
    // entry's slot, or 0 when it was on the last one; the end of a receive-all run; the
    // outcomes of one instrument's transfer.
    virtual int archive_select_next() { return 0; }
    virtual void archive_run_ended() {}
    virtual void archive_finished(int /*slot*/) {}
    virtual void archive_absent(int /*slot*/) {}
    virtual void archive_stopped(int /*slot*/) {}

    // Composition table (auto-detection): its selected row and a notice that cells changed.
    virtual int comp_selected_row() const { return 1; }
    virtual void composition_changed(int /*row*/) {}

    // A message box the operator must read (a file that could not be written).
    virtual void message(const std::string& /*text*/) {}
};

}  // namespace kalvor
