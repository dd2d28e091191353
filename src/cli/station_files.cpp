// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/station_files.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "cli/option_values.h"
#include "comm/line_trace.h"
#include "comm/net_port.h"
#include "comm/tick_pace.h"
#include "model/file_io.h"
#include "model/inst_clock.h"
#include "model/settings_file.h"

namespace kalvor::cli {

namespace {
volatile sig_atomic_t g_stop = 0;
void on_signal(int) {
    g_stop = 1;
}
// The object and types files the station started in `dir` would open: those its program
// settings file names, taken from that folder when they name none. Empty when there is none.
std::pair<std::string, std::string> station_files_in(const std::string& dir) {
    const std::string cfg = dir + "/" + kSettingsFileName;
    if (!file_exists(cfg)) return {};
    const ProgramSettings s = read_settings(cfg).settings;
    auto in_dir = [&](const std::string& f) {
        return f.empty() || f.front() == '/' ? f : dir + "/" + f;
    };
    return {in_dir(s.objfile), in_dir(s.tipfile)};
}
}  // namespace

int load_station(const Args& a, station::StationObject& st) {
    char cwd[PATH_MAX];
    station::ObjectRequest r;
    r.cwd = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
    r.object_file = a.opt("--object");
    r.types_file = a.opt("--types");
    // Run in an object's folder without them, the files its Kalvr.cfg names, as the station.
    if (r.types_file.empty() || r.object_file.empty()) {
        const auto [cfg_object, cfg_types] = station_files_in(r.cwd);
        if (r.object_file.empty()) r.object_file = cfg_object;
        if (r.types_file.empty()) r.types_file = cfg_types;
    }
    r.ports = a.ports;
    if (a.options.count("--trace")) r.trace_file = a.opt("--trace");
    if (a.options.count("--trace-limit-kb")) {
        auto limit_kb = int_option(a, "--trace-limit-kb", 0, 1, 1048576);
        if (!limit_kb) {
            std::cerr << "kalvorctl: " << limit_kb.error() << "\n";
            return 2;
        }
        r.trace_limit_kb = *limit_kb;
    }
    std::vector<station::LoadWarning> warnings;
    const auto failed = station::load_station_object(r, st, warnings);
    for (const auto& w : warnings)
        std::cerr << "kalvorctl: " << (w.file.empty() ? "" : w.file + ": ") << w.text << "\n";
    if (failed) {
        std::cerr << "kalvorctl: " << failed->error.message << "\n";
        // A port override that cannot be taken is a wrong call; a file that cannot be used is
        // a failure of the command.
        return failed->step == station::LoadStep::Installation ? 2 : 1;
    }
    if (r.types_file.empty() || r.object_file.empty()) {
        std::cerr << "kalvorctl: нужны --object ФАЙЛ.dt и --types ФАЙЛ.tp (или Kalvr.cfg, "
                     "что их называет, в текущем каталоге)\n";
        return 2;
    }
    return 0;
}

station::CoreSetup core_setup(station::StationObject& st, const Args& a, bool service_mode) {
    station::CoreSetup c;
    c.model = &st.model;
    c.install = &st.install;
    c.clock = &system_clock();
    c.start_dir = st.start_dir;
    c.object_file = &st.object_file;
    // Relative data folders are taken from the object's folder; run there, they stay relative
    // as the object file writes them (and the messages name them so).
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd) || st.start_dir != cwd) c.object_folder = st.start_dir;
    c.service_mode = service_mode;
    c.trace_file = st.trace_file;
    c.trace_limit = st.trace_limit;
    c.mqtt_suffix = "ctl";
    c.publish_records = a.has("--publish-records");
    c.watch_run_focus = true;
    c.history_log = [](const std::string& m) { std::cerr << "kalvorctl: " + m + "\n"; };
    return c;
}

RunEnd run_engine(station::StationCore& c, int tick_ms, double timeout_s,
                  const std::function<bool()>& until) {
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(timeout_s));
    auto next = start;
    while (!g_stop) {
        c.step();
        c.service_publishing();
        if (until()) return RunEnd::Done;
        if (c.port_lost()) return RunEnd::PortLost;
        next = next_tick(next, std::chrono::steady_clock::now(),
                         std::chrono::milliseconds(c.step_ms(tick_ms)));
        // A long tick is slept in slices so that an interrupt ends the run at once.
        while (!g_stop && std::chrono::steady_clock::now() < next)
            std::this_thread::sleep_until(
                std::min(next, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
        if (timeout_s > 0 && std::chrono::steady_clock::now() > deadline) return RunEnd::TimedOut;
    }
    return RunEnd::Interrupted;
}

int run_failure(RunEnd end, const std::string& what) {
    switch (end) {
        case RunEnd::Done:
            return 0;
        case RunEnd::TimedOut:
            std::cerr << "kalvorctl: " << what << ": время ожидания истекло\n";
            return 1;
        case RunEnd::Interrupted:
            std::cerr << "kalvorctl: " << what << ": прервано\n";
            return 130;
        case RunEnd::PortLost:
            std::cerr << "kalvorctl: " << what << ": линия потеряна (устройство порта пропало)\n";
            return 1;
    }
    return 1;
}

void hang_up(station::StationCore& c, int tick_ms) {
    g_stop = 0;  // an interrupted run still hangs up
    c.disconnect_line();
    run_engine(c, tick_ms, 20, [&] { return !c.engine().modem_timer_on(); });
    // A trace that could not be written does not stop the line; it is told at the end.
    if (const auto* t = dynamic_cast<const TracingPort*>(c.port()); t && !t->trace_error().empty())
        std::cerr << "kalvorctl: " << t->trace_error() << "\n";
}

bool connect_line(station::StationCore& c, const ConsoleListener& ui, int tick_ms) {
    c.connect_line({});
    const RunEnd end =
        run_engine(c, tick_ms, 60, [&] { return c.connected() || ui.dial_failed.has_value(); });
    if (end == RunEnd::Done && c.connected()) return true;
    if (ui.dial_failed)
        std::cerr << "kalvorctl: соединение не установлено: модем ответил «" << ui.dial_failed->line
                  << "»\n";
    else if (end == RunEnd::PortLost)
        std::cerr << "kalvorctl: соединение не установлено: линия потеряна\n";
    else
        std::cerr << "kalvorctl: соединение не установлено\n";
    hang_up(c, tick_ms);
    return false;
}

Status open_station_port(station::StationCore& c, const station::StationObject& st) {
    const int com = st.model.obj.com;
    Status opened = c.open_port();
    // A device that is missing or held by another program is named, so that the operator sees
    // which one the port map chose.
    const bool named = !opened && (opened.error_kind() == ErrorKind::NotFound ||
                                   opened.error_kind() == ErrorKind::Busy);
    const std::string device = st.install.port_device(com);
    if (named && !device.empty() && !is_net_device(device))
        return Error{opened.error() + " (устройство: " + device + ")", opened.error_kind()};
    return opened;
}

bool reopen_line(station::StationCore& c, const ConsoleListener& ui,
                 const station::StationObject& st, int tick_ms, double timeout_s) {
    hang_up(c, tick_ms);
    c.close_port();
    g_stop = 0;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeout_s));
    // Each new kind of failure is said once; the same failure again is not news.
    std::optional<ErrorKind> said;
    for (;;) {
        Status opened = open_station_port(c, st);
        if (opened) break;
        if (opened.error_kind() != said) {
            said = opened.error_kind();
            std::cerr << "kalvorctl: " << opened.error() << "; новая попытка каждую секунду\n";
        }
        const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!g_stop && std::chrono::steady_clock::now() < next)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (g_stop) return false;
        if (timeout_s > 0 && std::chrono::steady_clock::now() > deadline) return false;
    }
    std::cerr << "kalvorctl: порт открыт снова, соединение\n";
    return connect_line(c, ui, tick_ms);
}

void ConsoleListener::on_event(const EngineEvent& e) {
    if (const auto* m = std::get_if<ev::ModemLog>(&e)) std::cerr << "модем: " << m->line << "\n";
    if (const auto* d = std::get_if<ev::DialFailed>(&e)) dial_failed = *d;
    handle(e);
}

void ConsoleListener::on_notice(const station::Notice& n) {
    // The broker's troubles go to stderr, never into the line's status.
    if (n.log || n.kind == station::Notice::Kind::Message) {
        std::cerr << "kalvorctl: " << n.text << "\n";
        return;
    }
    if (n.kind == station::Notice::Kind::Status) status = n.text;
}

}  // namespace kalvor::cli
