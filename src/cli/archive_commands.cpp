// Archive reception and auto-detection from the console.
#include <chrono>
#include <iostream>
#include <map>
#include <thread>

#include "archive/archive_store.h"
#include "cli/commands.h"
#include "cli/json_dump.h"
#include "cli/station_files.h"
#include "comm/command_engine.h"
#include "model/object_file.h"

namespace kalvor::cli {

namespace {

struct Outcome {
    int records = 0;
    int bad = 0;
    std::string result;  // "сохранён ...", "архив отсутствует", "нет ответа", ...
    bool failed = false;
};

class ArchiveConsole : public EngineFrontEnd {
public:
    ArchiveConsole(DeviceModel& m, ArchiveStore& st, std::vector<int> selector, bool create)
        : m_(m), st_(st), selector_(std::move(selector)), create_(create) {}

    std::string status;
    int focus = 0;
    bool run_over = false;
    bool absent_pending = false;
    std::map<int, Outcome> outcomes;

    int first() const { return selector_.empty() ? 0 : selector_[0]; }
    void set_status(const std::string& t) override { status = t; }
    bool panel_shown(int s) const override { return s == focus || panel_would_show(m_, s); }
    bool ask_yes_no(const std::string& q) override {
        std::cerr << q << (create_ ? " — да\n" : " — нет (каталоги создаются без --no-create)\n");
        return create_;
    }
    void warn(const std::string& t) override {
        std::cerr << "kalvorctl: " << t << "\n";
        outcomes[focus].failed = true;
        outcomes[focus].result = t;
    }
    void gauges(int recv, int noise) override {
        if (st_.total == 0) return;
        const int n = st_.next - 1;
        if (n == last_shown_ && noise == last_bad_) return;
        if (n % 50 == 0 || n == st_.total || noise != last_bad_)
            std::cerr << "прибор " << focus << ": принято " << n << " из " << st_.total << " ("
                      << recv << "%), помех " << noise << "\n";
        last_shown_ = n;
        last_bad_ = noise;
    }
    void archive_finished(int s) override {
        Outcome& o = outcomes[s];
        o.records = st_.line_count;
        o.bad = st_.bad;
        const std::string path = archive_path(st_, m_.slots[s], st_.default_name);
        if (o.failed) return;
        if (st_.line_count < 2)
            o.result = "записей меньше двух, файл не записан";
        else
            o.result = "сохранён " + path;
    }
    void archive_absent(int s) override {
        outcomes[s].result = "архив отсутствует";
        absent_pending = true;
    }
    void archive_stopped(int s) override {
        Outcome& o = outcomes[s];
        o.failed = true;
        o.bad = st_.total == 0 ? 0 : st_.bad;
        o.records = st_.line_count;
        o.result = st_.bad > 100 ? "слишком много помех, приём остановлен" : "нет ответа";
    }
    int archive_select_next() override {
        if (at_ + 1 >= selector_.size()) return 0;
        focus = selector_[++at_];
        last_shown_ = -1;
        return focus;
    }
    void archive_run_ended() override { run_over = true; }
    void modem_log(const std::string& line) override { std::cerr << "модем: " << line << "\n"; }
    void message(const std::string& t) override { std::cerr << "kalvorctl: " << t << "\n"; }

private:
    DeviceModel& m_;
    ArchiveStore& st_;
    std::vector<int> selector_;
    std::size_t at_ = 0;
    bool create_;
    int last_shown_ = -1, last_bad_ = 0;
};

}  // namespace

int run_archive_commands(const Args& a) {
    if (a.command != "archive" && a.command != "detect") return -1;
    Station st;
    if (int rc = load_station(a, st); rc != 0) return rc;
    DeviceModel& m = st.model;
    const int tick_ms = std::max(1, std::atoi(a.opt("--tick-ms", "100").c_str()));
    auto port = open_station_port(st);
    if (!port) {
        std::cerr << "kalvorctl: " << port.error() << "\n";
        return 1;
    }

    if (a.command == "detect") {
        const int from = std::atoi(a.opt("--from", "1").c_str());
        if (from < 1 || from > m.obj.kvo) {
            std::cerr << "kalvorctl: --from ждёт номер строки от 1 до " << m.obj.kvo << "\n";
            return 2;
        }
        struct DetectConsole : EngineFrontEnd {
            int row = 1;
            std::string status;
            void set_status(const std::string& t) override {
                status = t;
                if (!t.empty() && t != "-OK!") std::cerr << t << "\n";
            }
            int comp_selected_row() const override { return row; }
            void modem_log(const std::string& l) override { std::cerr << "модем: " << l << "\n"; }
        } ui;
        ui.row = from;
        Engine e(m, ui);
        e.set_port(port->get());
        for (int s = from; s <= kSlots; ++s) {
            m.slots[s].pan_x = 10 * s + 10;
            m.slots[s].pan_y = 10 * s + 50;
        }
        if (!connect_line(e, tick_ms)) return 1;
        e.post(from, kCmdAutoDetect);
        const double timeout = std::atof(a.opt("--timeout", "60").c_str());
        bool ok = run_engine(e, tick_ms, timeout, [&] { return e.pending == 0 && e.awaited == 0; });
        hang_up(e, tick_ms);
        if (!ok) {
            std::cerr << "kalvorctl: автоопределение не закончено: прибор " << int(e.target)
                      << " не ответил\n";
            return 1;
        }
        const std::string object = a.opt("--object");
        Status saved = wrf_cfg(object, m, nullptr);
        if (!saved) {
            std::cerr << "kalvorctl: " << saved.error() << "\n";
            return 1;
        }
        std::cout << object_json(m)["composition"].dump(2) << std::endl;
        return 0;
    }

    // archive
    std::vector<int> selector;
    if (a.has("--all")) {
        for (int s = 1; s <= m.obj.kvo; ++s)
            if (m.slots[s].poll == 1) selector.push_back(s);
    } else {
        const int n = std::atoi(a.opt("--instrument", "0").c_str());
        if (n < 1 || n > m.obj.kvo) {
            std::cerr << "kalvorctl: укажите --instrument N (1.." << m.obj.kvo << ") или --all\n";
            return 2;
        }
        selector.push_back(n);
    }
    if (selector.empty()) {
        std::cerr << "kalvorctl: в объекте нет опрашиваемых приборов\n";
        return 1;
    }
    ArchiveStore store;
    store.default_name = archive_file_name(system_clock().now());
    store.drive_root = st.install.drive_root;
    ArchiveConsole ui(m, store, selector, !a.has("--no-create"));
    ui.focus = ui.first();
    Engine e(m, ui);
    e.set_port(port->get());
    e.set_archive(&store);
    if (!connect_line(e, tick_ms)) return 1;
    store.receive_all = true;
    store.autosave_off = false;
    e.start_archive_read(ui.first());
    const double timeout = std::atof(a.opt("--timeout", "0").c_str());
    run_engine(e, tick_ms, timeout, [&] {
        if (ui.absent_pending) {
            // An instrument without an archive ends its own transfer; the run goes on.
            ui.absent_pending = false;
            e.archive_next_instrument();
        }
        return ui.run_over;
    });
    hang_up(e, tick_ms);

    int rc = 0;
    for (int s : selector) {
        auto it = ui.outcomes.find(s);
        Outcome o = it == ui.outcomes.end() ? Outcome{0, 0, "не принят", true} : it->second;
        std::cerr << "прибор " << s << " (" << m.slots[s].name.str() << "): записей " << o.records
                  << ", помех " << o.bad << ", " << o.result << "\n";
        if (o.failed) rc = 1;
    }
    if (!ui.run_over) rc = 1;
    return rc;
}

}  // namespace kalvor::cli
