// Archive reception and auto-detection from the console.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <thread>

#include "archive/archive_csv.h"
#include "archive/archive_store.h"
#include "cli/commands.h"
#include "cli/json_dump.h"
#include "cli/mqtt_link.h"
#include "cli/option_values.h"
#include "cli/station_files.h"
#include "comm/command_engine.h"
#include "history/station_history.h"
#include "model/codec.h"
#include "model/file_io.h"
#include "model/object_file.h"

namespace kalvor::cli {

namespace {

struct Outcome {
    int records = 0;
    int bad = 0;
    std::string result;  // "сохранён ...", "архив отсутствует", "нет ответа", ...
    bool failed = false;
};

// Archive questions are answered from the command line: data folders are created unless
// --no-create says otherwise.
class ArchiveQuestions : public ArchiveWindows {
  public:
    explicit ArchiveQuestions(bool create) : create_(create) {}
    std::string warning;  // the last warning, for the instrument's outcome

    bool ask_yes_no(const std::string& q) override {
        std::cerr << q << (create_ ? " — да\n" : " — нет (каталоги создаются без --no-create)\n");
        return create_;
    }
    void warn(const std::string& t) override {
        std::cerr << "kalvorctl: " << t << "\n";
        warning = t;
    }

  private:
    bool create_;
};

class ArchiveConsole : public ConsoleListener {
  public:
    ArchiveConsole(DeviceModel& m, ArchiveStore& st, ArchiveQuestions& q, int first)
        : focus(first), m_(m), st_(st), q_(q) {}

    int focus = 0;
    bool run_over = false;
    std::map<int, Outcome> outcomes;

    bool shows(int s) const { return s == focus || panel_would_show(m_, s); }

  protected:
    void handle(const EngineEvent& e) override {
        std::visit([this](const auto& x) { on(x); }, e);
    }

  private:
    template <typename T>
    void on(const T&) {}
    void on(const ev::ArchiveGauges& g) {
        if (st_.total == 0) return;
        const int n = st_.next - 1;
        if (n == last_shown_ && g.bad == last_bad_) return;
        if (n % 50 == 0 || n == st_.total || g.bad != last_bad_)
            std::cerr << "прибор " << focus << ": принято " << n << " из " << st_.total << " ("
                      << g.received_percent << "%), помех " << g.bad << troubles() << "\n";
        last_shown_ = n;
        last_bad_ = g.bad;
    }
    void on(const ev::ArchiveFinished& f) {
        Outcome& o = outcomes[f.slot];
        o.records = st_.line_count;
        o.bad = st_.bad;
        const std::string path = archive_path(st_, m_.slots[f.slot], st_.default_name);
        if (o.failed) return;
        if (st_.line_count < 2)
            o.result = "записей меньше двух, файл не записан";
        else
            o.result = "сохранён " + path;
    }
    void on(const ev::ArchiveAbsent& a) { outcomes[a.slot].result = "архив отсутствует"; }
    void on(const ev::ArchiveEmpty& a) { outcomes[a.slot].result = "архив пуст (0 записей)"; }
    void on(const ev::ArchiveStopped& s) {
        Outcome& o = outcomes[s.slot];
        o.failed = true;
        o.bad = s.bad;
        o.records = st_.line_count;
        switch (s.why) {
            case ev::ArchiveTrouble::Damaged:
                o.result = "слишком много повреждённых записей (" + std::to_string(s.bad) +
                           "), приём остановлен";
                break;
            case ev::ArchiveTrouble::Silence:
                o.result = "нет ответа";
                if (s.bad > 0) o.result += " (запрошено " + std::to_string(s.bad) + " раз подряд)";
                break;
            case ev::ArchiveTrouble::CutOff:
                o.result = "поток записей обрывается (" + std::to_string(s.bad) +
                           " раз подряд), приём остановлен";
                break;
        }
    }
    void on(const ev::ArchiveRetry& r) {
        switch (r.trouble) {
            case ev::ArchiveTrouble::Damaged:
                ++damaged_;
                break;
            case ev::ArchiveTrouble::Silence:
                ++silent_;
                break;
            case ev::ArchiveTrouble::CutOff:
                ++cut_;
                break;
        }
    }
    void on(const ev::ArchiveSelected& s) {
        // The automatic save of the previous instrument is over: its warning, if any, is its.
        take_warning();
        focus = s.slot;
        last_shown_ = -1;
        damaged_ = silent_ = cut_ = 0;
    }
    // What the interference was: " (повреждено 3, тишина 1, обрыв 2)"; empty without any.
    std::string troubles() const {
        if (damaged_ + silent_ + cut_ == 0) return {};
        return " (повреждено " + std::to_string(damaged_) + ", тишина " + std::to_string(silent_) +
               ", обрыв " + std::to_string(cut_) + ")";
    }
    void on(const ev::ArchiveRunEnded&) {
        take_warning();
        run_over = true;
    }
    void take_warning() {
        if (q_.warning.empty()) return;
        outcomes[focus].failed = true;
        outcomes[focus].result = q_.warning;
        q_.warning.clear();
    }

    DeviceModel& m_;
    ArchiveStore& st_;
    ArchiveQuestions& q_;
    int last_shown_ = -1, last_bad_ = 0;
    int damaged_ = 0, silent_ = 0, cut_ = 0;  // the current instrument's records asked again
};

}  // namespace

namespace {
// export-csv ARCHIVE.txt --object X.dt --types T.tp --instrument N [--out FILE.csv]: the archive
// file as CSV, as the archive manager's "Экспорт CSV…" writes it; "--out -" writes it to
// standard output.
int export_csv_command(const Args& a, Station& st) {
    if (a.positional.size() != 1) {
        std::cerr << "kalvorctl: export-csv ждёт имя файла архива\n";
        return 2;
    }
    const std::string in = a.positional[0];
    auto inst = int_option(a, "--instrument", 0, 0, kSlots);
    const int n = inst ? *inst : 0;
    if (n < 1 || n > st.model.obj.kvo) {
        std::cerr << "kalvorctl: укажите --instrument N (1.." << st.model.obj.kvo << ")\n";
        return 2;
    }
    std::string out = a.opt("--out");
    if (out.empty()) {
        out = in;
        const auto dot = out.rfind('.');
        if (dot != std::string::npos && out.find('/', dot) == std::string::npos) out.resize(dot);
        out += ".csv";
    }
    auto bytes = read_file(in);
    if (!bytes) {
        std::cerr << "kalvorctl: " << bytes.error() << "\n";
        return 1;
    }
    auto parsed = parse_archive_text(cp1251_to_utf8(std::string(bytes->begin(), bytes->end())),
                                     archive_nvis(st.model, n), 0);
    if (!parsed) {
        std::cerr << "kalvorctl: " << in << ": " << parsed.error() << "\n";
        return 1;
    }
    if (out == "-") {
        // The CSV to standard output, for a pipe; a full disk or a closed reader is an error.
        auto text = archive_csv(parsed->lines, st.model, n);
        if (!text) {
            std::cerr << "kalvorctl: " << text.error() << "\n";
            return 1;
        }
        std::cout.flush();
        errno = 0;
        const bool written = std::fwrite(text->data(), 1, text->size(), stdout) == text->size() &&
                             std::fflush(stdout) == 0;
        if (!written) {
            std::cerr << "kalvorctl: CSV не выведен в стандартный вывод: "
                      << errno_text(errno ? errno : EIO) << "\n";
            return 1;
        }
        std::cerr << "kalvorctl: записей " << parsed->lines.size()
                  << ", выведено в стандартный вывод\n";
        return 0;
    }
    Status s = export_csv(parsed->lines, st.model, n, out);
    if (!s) {
        std::cerr << "kalvorctl: " << s.error() << "\n";
        return 1;
    }
    std::cerr << "kalvorctl: записей " << parsed->lines.size() << ", записан " << out << "\n";
    return 0;
}
}  // namespace

int run_archive_commands(const Args& a) {
    if (a.command != "archive" && a.command != "detect" && a.command != "export-csv") return -1;
    Station st;
    if (int rc = load_station(a, st); rc != 0) return rc;
    if (a.command == "export-csv") return export_csv_command(a, st);
    DeviceModel& m = st.model;
    auto tick_opt = int_option(a, "--tick-ms", 100, 1, 60000);
    auto timeout = seconds_option(a, "--timeout", a.command == "detect" ? 60 : 0);
    auto from = int_option(a, "--from", 1, 1, kSlots);
    auto inst = int_option(a, "--instrument", 0, 0, kSlots);
    for (const std::string* bad :
         {tick_opt ? nullptr : &tick_opt.error(), timeout ? nullptr : &timeout.error(),
          from ? nullptr : &from.error(), inst ? nullptr : &inst.error()})
        if (bad) {
            std::cerr << "kalvorctl: " << *bad << "\n";
            return 2;
        }
    const int tick_ms = *tick_opt;
    auto port = open_station_port(st);
    if (!port) {
        std::cerr << "kalvorctl: " << port.error() << "\n";
        return 1;
    }

    if (a.command == "detect") {
        if (*from > m.obj.kvo) {
            std::cerr << "kalvorctl: --from ждёт номер строки от 1 до " << m.obj.kvo << "\n";
            return 2;
        }
        struct DetectConsole : ConsoleListener {
            void handle(const EngineEvent& e) override {
                // What each answer found (or why not), without the bare acknowledgement.
                if (operator_text(e).status && !status.empty() &&
                    !std::holds_alternative<ev::DetectAnswered>(e))
                    std::cerr << status << "\n";
            }
        } ui;
        Engine e(m, ui);
        e.set_composition_row(*from);
        e.set_port(port->get());
        pace_engine(e, st);
        for (int s = *from; s <= kSlots; ++s) {
            m.slots[s].pan_x = 10 * s + 10;
            m.slots[s].pan_y = 10 * s + 50;
        }
        if (!connect_line(e, ui, tick_ms)) return 1;
        e.post(*from, kCmdAutoDetect);
        const RunEnd end = run_engine(e, tick_ms, *timeout, [&] { return e.idle(); });
        hang_up(e, tick_ms);
        if (end == RunEnd::Interrupted || end == RunEnd::PortLost)
            return run_failure(end, "автоопределение");
        if (end != RunEnd::Done) {
            std::cerr << "kalvorctl: автоопределение не закончено: прибор " << e.target()
                      << " не ответил\n";
            return 1;
        }
        const std::string object = a.opt("--object");
        Status saved = wrf_cfg(object, m);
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
        const int n = *inst;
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
    const std::string object_file = a.opt("--object");
    store.object_file = &object_file;
    ArchiveQuestions questions(!a.has("--no-create"));
    ArchiveConsole ui(m, store, questions, selector.front());
    // Every record received goes into the history too; one that cannot be opened is told and
    // the archive files are written as ever.
    StationHistory history =
        open_station_history(st.install, st.start_dir,
                             [](const std::string& m) { std::cerr << "kalvorctl: " + m + "\n"; });
    if (!history.error.empty())
        std::cerr << "kalvorctl: " << history.error
                  << ". Архив принимается и сохраняется в файлы как обычно.\n";
    const bool new_only = a.has("--new");
    if (new_only && !history.history)
        std::cerr << "kalvorctl: --new без истории: принимается весь архив\n";
    Engine e(m, ui);
    e.set_port(port->get());
    pace_engine(e, st);
    e.set_archive(&store, &questions);
    e.set_history(history.history.get());
    // The instrument being received counts as shown, so that the engine talks to it.
    auto show_focus = [&] {
        for (int s = 1; s <= m.obj.kvo && s <= kSlots; ++s) e.set_panel_shown(s, ui.shows(s));
    };
    show_focus();
    bool mqtt_failed = false;
    auto mqtt = start_publishing(st, mqtt_failed);
    if (mqtt) mqtt->set_archive(&store, a.has("--publish-records"));
    ui.mqtt = mqtt.get();
    if (!connect_line(e, ui, tick_ms)) {
        ui.mqtt = nullptr;
        finish_publishing(mqtt);
        return 1;
    }
    store.receive_all = true;
    store.autosave_off = false;
    e.start_archive_run(selector, new_only);
    const RunEnd end = run_engine(e, tick_ms, *timeout, [&] {
        show_focus();
        return ui.run_over;
    });
    hang_up(e, tick_ms);
    ui.mqtt = nullptr;
    if (!finish_publishing(mqtt)) mqtt_failed = true;

    int rc = 0;
    for (int s : selector) {
        auto it = ui.outcomes.find(s);
        Outcome o = it == ui.outcomes.end() ? Outcome{0, 0, "не принят", true} : it->second;
        std::cerr << "прибор " << s << " (" << m.slots[s].name.str() << "): записей " << o.records
                  << ", помех " << o.bad << ", " << o.result << "\n";
        if (o.failed) rc = 1;
    }
    if (!ui.run_over) rc = std::max(rc, run_failure(end, "приём архива"));
    return with_publishing(rc, mqtt_failed);
}

}  // namespace kalvor::cli
