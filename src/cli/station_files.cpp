#include "cli/station_files.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "cli/option_values.h"
#include "comm/line_trace.h"
#include "comm/tick_pace.h"
#include "model/object_file.h"
#include "model/object_folder.h"
#include "model/types_file.h"

namespace kalvor::cli {

namespace {
volatile sig_atomic_t g_stop = 0;
void on_signal(int) {
    g_stop = 1;
}
}  // namespace

int load_station(const Args& a, Station& st) {
    char cwd[PATH_MAX];
    st.start_dir = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
    // An object's files (its kalvor.ini, history, data folders) are in its own folder, as for
    // the station started there, whatever folder the command runs in.
    if (!a.opt("--object").empty()) st.start_dir = object_folder(a.opt("--object"), st.start_dir);
    auto in = load_installation(st.start_dir, a.ports);
    if (!in) {
        std::cerr << "kalvorctl: " << in.error() << "\n";
        return 2;
    }
    for (const auto& w : in->warnings) std::cerr << "kalvorctl: " << w << "\n";
    st.install = in->settings;
    st.trace_file = a.opt("--trace", st.install.trace_file);
    auto limit_kb = int_option(a, "--trace-limit-kb", st.install.trace_limit_kb, 1, 1048576);
    if (!limit_kb) {
        std::cerr << "kalvorctl: " << limit_kb.error() << "\n";
        return 2;
    }
    st.trace_limit = static_cast<std::size_t>(*limit_kb) * 1024;
    const std::string types = a.opt("--types"), object = a.opt("--object");
    if (types.empty() || object.empty()) {
        std::cerr << "kalvorctl: нужны --object ФАЙЛ.dt и --types ФАЙЛ.tp\n";
        return 2;
    }
    auto tr = rdf_tip(types, st.model);
    if (!tr) {
        std::cerr << "kalvorctl: " << tr.error() << "\n";
        return 1;
    }
    for (const auto& w : tr->warnings) std::cerr << "kalvorctl: " << types << ": " << w << "\n";
    if (st.model.ntypes == 0) {
        std::cerr << "kalvorctl: в файле " << types << " нет типов устройств\n";
        return 1;
    }
    auto orr = rdf_cfg(object, st.model);
    if (!orr) {
        std::cerr << "kalvorctl: " << orr.error() << "\n";
        return 1;
    }
    for (const auto& w : orr->warnings) std::cerr << "kalvorctl: " << object << ": " << w << "\n";
    if (st.model.obj.kvo == 0) {
        std::cerr << "kalvorctl: в объекте нет приборов\n";
        return 1;
    }
    return 0;
}

void pace_engine(Engine& e, const Station& st) {
    e.set_pace({st.install.quiet_ms, speed_of_index(st.model.obj.speed)});
}

RunEnd run_engine(Engine& e, int tick_ms, double timeout_s, const std::function<bool()>& until) {
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(timeout_s));
    auto next = start;
    while (!g_stop) {
        e.step();
        if (until()) return RunEnd::Done;
        if (e.port() && e.port()->lost()) return RunEnd::PortLost;
        next = next_tick(next, std::chrono::steady_clock::now(),
                         std::chrono::milliseconds(e.step_ms(tick_ms)));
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

void hang_up(Engine& e, int tick_ms) {
    g_stop = 0;  // an interrupted run still hangs up
    e.disconnect();
    run_engine(e, tick_ms, 20, [&] { return !e.modem_timer_on(); });
    // A trace that could not be written does not stop the line; it is told at the end.
    if (const auto* t = dynamic_cast<const TracingPort*>(e.port()); t && !t->trace_error().empty())
        std::cerr << "kalvorctl: " << t->trace_error() << "\n";
}

bool connect_line(Engine& e, const ConsoleListener& ui, int tick_ms) {
    e.connect();
    const RunEnd end =
        run_engine(e, tick_ms, 60, [&] { return e.connected() || !ui.dial_failed.empty(); });
    if (end == RunEnd::Done && e.connected()) return true;
    if (!ui.dial_failed.empty())
        std::cerr << "kalvorctl: соединение не установлено: модем ответил «" << ui.dial_failed
                  << "»\n";
    else if (end == RunEnd::PortLost)
        std::cerr << "kalvorctl: соединение не установлено: линия потеряна\n";
    else
        std::cerr << "kalvorctl: соединение не установлено\n";
    hang_up(e, tick_ms);
    return false;
}

Result<std::unique_ptr<SerialPort>> open_station_port(const Station& st) {
    const int com = st.model.obj.com;
    auto port = open_com_port(st.install, com, st.model.obj.speed);
    if (!port && port.error() == port_busy_text(com) && !st.install.port_device(com).empty())
        return Error{port.error() + " (устройство: " + st.install.port_device(com) + ")"};
    if (port && !st.trace_file.empty())
        return std::unique_ptr<SerialPort>(
            std::make_unique<TracingPort>(std::move(*port), st.trace_file, st.trace_limit));
    return port;
}

bool reopen_line(Engine& e, const ConsoleListener& ui, const Station& st,
                 std::unique_ptr<SerialPort>& port, int tick_ms, double timeout_s) {
    hang_up(e, tick_ms);
    e.set_port(nullptr);
    if (port) port->close();
    port.reset();
    g_stop = 0;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeout_s));
    std::string said;
    for (;;) {
        auto opened = open_station_port(st);
        if (opened) {
            port = std::move(*opened);
            break;
        }
        if (opened.error() != said) {
            said = opened.error();
            std::cerr << "kalvorctl: " << said << "; новая попытка каждую секунду\n";
        }
        const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!g_stop && std::chrono::steady_clock::now() < next)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (g_stop) return false;
        if (timeout_s > 0 && std::chrono::steady_clock::now() > deadline) return false;
    }
    std::cerr << "kalvorctl: порт открыт снова, соединение\n";
    e.set_port(port.get());
    return connect_line(e, ui, tick_ms);
}

void ConsoleListener::on_event(const EngineEvent& e) {
    const OperatorText t = operator_text(e);
    if (t.status) status = *t.status;
    if (t.message) std::cerr << "kalvorctl: " << *t.message << "\n";
    if (const auto* m = std::get_if<ev::ModemLog>(&e)) std::cerr << "модем: " << m->line << "\n";
    if (const auto* d = std::get_if<ev::DialFailed>(&e)) dial_failed = d->line;
    handle(e);
    if (mqtt) {
        mqtt->on_event(e);
        for (const auto& n : mqtt->service()) std::cerr << "kalvorctl: " << n.text << "\n";
    }
}

}  // namespace kalvor::cli
