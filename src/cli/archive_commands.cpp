// SPDX-License-Identifier: GPL-3.0-or-later
// Archive reception and auto-detection from the console.
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <thread>

#include "archive/archive_csv.h"
#include "cli/commands.h"
#include "cli/json_dump.h"
#include "cli/mqtt_link.h"
#include "cli/option_values.h"
#include "cli/station_files.h"
#include "model/codec.h"
#include "model/file_io.h"
#include "model/object_file.h"
#include "station/detect_session.h"
#include "station/station_core.h"

namespace kalvor::cli {

namespace {

// Archive questions are answered from the command line: data folders are created unless
// --no-create says otherwise.
class ArchiveQuestions : public ArchiveWindows {
  public:
    // A single flag answers every question the run asks.
    explicit ArchiveQuestions(bool create) : create_(create) {}

    bool ask_yes_no(const std::string& q) override {
        // The question and its answer go to stderr. With --no-create every question is answered
        // no, and the text says how to get yes.
        std::cerr << q << (create_ ? " — да\n" : " — нет (каталоги создаются без --no-create)\n");
        return create_;
    }
    void warn(const std::string& t) override { std::cerr << "kalvorctl: " << t << "\n"; }

  private:
    bool create_;
};

// The progress of a run on stderr, every 50 records and at every new damaged one.
class ArchiveConsole : public ConsoleListener {
  public:
    // The progress listener must be given the core before events arrive; until then events are
    // ignored.
    const station::StationCore* core = nullptr;

  protected:
    void handle(const EngineEvent& e) override {
        const auto* g = std::get_if<ev::ArchiveGauges>(&e);
        if (!g || !core) return;
        const ArchiveStore& st = core->archive();
        // No line is printed before the store knows its total.
        if (st.total == 0) return;
        const int focus = core->archive_run().focus();
        // When the run moves to another instrument, the last shown count is reset so that the new
        // instrument's first line is not suppressed.
        if (focus != focus_) {
            focus_ = focus;
            last_shown_ = -1;
        }
        const int n = st.next - 1;
        // An event that repeats the same count and the same damaged count prints nothing.
        if (n == last_shown_ && g->bad == last_bad_) return;
        // With a total of 120, lines come at 0, 50, 100 and 120, plus one at each change of the
        // damaged count.
        if (n % 50 == 0 || n == st.total || g->bad != last_bad_)
            std::cerr << "прибор " << focus << ": принято " << n << " из " << st.total << " ("
                      << g->received_percent << "%), помех " << g->bad
                      << core->archive_run().troubles() << "\n";
        last_shown_ = n;
        last_bad_ = g->bad;
    }

  private:
    int focus_ = 0, last_shown_ = -1, last_bad_ = 0;
};

}  // namespace

namespace {
// export-csv ARCHIVE.txt --object X.dt --types T.tp --instrument N [--out FILE.csv]: the archive
// file as CSV, as the archive manager's "Экспорт CSV…" writes it; "--out -" writes it to
// standard output.
int export_csv_command(const Args& a, station::StationObject& st) {
    // Exactly one archive file name is taken.
    if (a.positional.size() != 1) {
        std::cerr << "kalvorctl: export-csv ждёт имя файла архива\n";
        return 2;
    }
    const std::string in = a.positional[0];
    // The range check here only allows 0..kSlots. 0, the default when --instrument is missing,
    // then fails against 1..kvo.
    auto inst = int_option(a, "--instrument", 0, 0, kSlots);
    const int n = inst ? *inst : 0;
    if (n < 1 || n > st.model.obj.kvo) {
        std::cerr << "kalvorctl: укажите --instrument N (1.." << st.model.obj.kvo << ")\n";
        return 2;
    }
    std::string out = a.opt("--out");
    // The default output replaces the input's extension. "data/arch.txt" becomes "data/arch.csv",
    // while in "v1.2/arch" the dot is followed by a '/', so the result is "v1.2/arch.csv".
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
    // The archive text is Windows-1251 and is converted to UTF-8 before parsing with the
    // instrument's sensor count.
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
        // Anything buffered in cout goes out before the raw CSV, so the order on stdout is kept.
        std::cout.flush();
        // errno is cleared so that a failure which sets none is reported as EIO.
        errno = 0;
        // A short write or a failing flush, such as a closed pipe or a full disk, counts as not
        // written.
        const bool written = std::fwrite(text->data(), 1, text->size(), stdout) == text->size() &&
                             std::fflush(stdout) == 0;
        if (!written) {
            std::cerr << "kalvorctl: CSV не выведен в стандартный вывод: "
                      << errno_text(errno ? errno : EIO) << "\n";
            return 1;
        }
        // The summary goes to stderr so that stdout carries only the CSV.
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
    // Any other command returns -1 without loading the station.
    if (a.command != "archive" && a.command != "detect" && a.command != "export-csv") return -1;
    station::StationObject st;
    if (int rc = load_station(a, st); rc != 0) return rc;
    // export-csv needs neither the port nor the options below.
    if (a.command == "export-csv") return export_csv_command(a, st);
    DeviceModel& m = st.model;
    auto tick_opt = int_option(a, "--tick-ms", 100, 1, 60000);
    auto timeout = seconds_option(a, "--timeout", a.command == "detect" ? 60 : 0);
    auto from = int_option(a, "--from", 1, 1, kSlots);
    auto inst = int_option(a, "--instrument", 0, 0, kSlots);
    // Each option that failed to parse contributes its error; the first one is reported and the
    // exit code is 2.
    for (const std::string* bad :
         {tick_opt ? nullptr : &tick_opt.error(), timeout ? nullptr : &timeout.error(),
          from ? nullptr : &from.error(), inst ? nullptr : &inst.error()})
        if (bad) {
            std::cerr << "kalvorctl: " << *bad << "\n";
            return 2;
        }
    const int tick_ms = *tick_opt;

    if (a.command == "detect") {
        // The start row must be one of the object's kvo rows.
        if (*from > m.obj.kvo) {
            std::cerr << "kalvorctl: --from ждёт номер строки от 1 до " << m.obj.kvo << "\n";
            return 2;
        }
        // The station's auto-detection run: instruments found again keep what the object
        // holds of them, new or changed ones are read; each row's end is told as the station
        // tells it.
        struct DetectConsole : ConsoleListener, station::DetectListener {
            // Events are passed to the session only while this pointer is set.
            station::DetectSession* run = nullptr;
            bool due = false;
            std::optional<std::string> finished;
            void handle(const EngineEvent& e) override {
                // What each answer found (or why not), without the bare acknowledgement.
                if (operator_text(e).status && !status.empty() &&
                    !std::holds_alternative<ev::DetectAnswered>(e))
                    std::cerr << status << "\n";
                // The session is only marked due here; resume is called from the engine loop's
                // callback, not from inside handle.
                if (run && run->on_event(e)) due = true;
            }
            void detect_placed(int) override {}
            void detect_merged(const std::vector<DetectRow>&) override {}
            void detect_reading(int, const std::string& text) override {
                std::cerr << text << "\n";
            }
            void detect_finished(const std::vector<DetectRow>&, const std::string& text) override {
                // Once the finish text is held, the engine loop ends.
                finished = text;
            }
        } ui;
        station::CoreSetup setup = core_setup(st, a, false);
        // Auto-detection runs without history and without publishing to the broker.
        setup.with_history = false;
        setup.with_mqtt = false;
        station::StationCore core(std::move(setup), ui);
        if (Status opened = open_station_port(core, st); !opened) {
            std::cerr << "kalvorctl: " << opened.error() << "\n";
            return 1;
        }
        // The raw copy of every settings block read, as the station keeps it.
        core.set_cf_bin_path(st.start_dir + "/cf.bin");
        if (!connect_line(core, ui, tick_ms)) return 1;
        station::CoreDetectLine line(core);
        station::DetectSession run(m, line, ui);
        ui.run = &run;
        // Detection begins at the row given by --from, 1 by default.
        run.start(*from);
        const RunEnd end = run_engine(core, tick_ms, *timeout, [&] {
            // The run goes on once the engine's step has returned.
            if (ui.due) {
                ui.due = false;
                run.resume();
            }
            // The loop also stops when the line reports a port failure, which is checked before
            // the run's end.
            return ui.finished.has_value() || line.port_failure().has_value();
        });
        run.stop();
        // The pointer is cleared after stop, so events raised while hanging up are not passed to
        // the stopped session.
        ui.run = nullptr;
        hang_up(core, tick_ms);
        if (line.port_failure()) {
            std::cerr << "kalvorctl: " << line.port_failure()->message << "\n";
            return 1;
        }
        if (end == RunEnd::Interrupted || end == RunEnd::PortLost)
            return run_failure(end, "автоопределение");
        // No finish text after a normal end means the time ran out; the engine's target names the
        // instrument that did not answer.
        if (!ui.finished) {
            std::cerr << "kalvorctl: автоопределение не закончено: прибор "
                      << core.engine().target() << " не ответил\n";
            return 1;
        }
        std::cerr << "Автоопределение:\n" << *ui.finished << "\n";
        const std::string object = a.opt("--object");
        // The object file is rewritten only after a finished run; a failed save gives exit code 1
        // although detection succeeded.
        Status saved = wrf_cfg(object, m);
        if (!saved) {
            std::cerr << "kalvorctl: " << saved.error() << "\n";
            return 1;
        }
        // Only the composition part of the object's JSON goes to stdout, indented by 2.
        std::cout << object_json(m)["composition"].dump(2) << std::endl;
        return 0;
    }

    // archive
    std::vector<int> selector;
    // --all takes the instruments among 1..kvo whose poll flag is 1, and --instrument is then not
    // used.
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
    // This is reached when --all finds no polled instrument.
    if (selector.empty()) {
        std::cerr << "kalvorctl: в объекте нет опрашиваемых приборов\n";
        return 1;
    }
    // The station's core receives: every record goes into the history too (one that cannot be
    // opened is told, and the archive files are written as ever) and to the broker.
    ArchiveQuestions questions(!a.has("--no-create"));
    ArchiveConsole ui;
    station::StationCore core(core_setup(st, a, false), ui);
    ui.core = &core;
    core.set_archive_questions(&questions);
    // Notices from the core's start are shown through the listener before the port is opened.
    for (const station::Notice& n : core.take_start_notices()) ui.on_notice(n);
    if (Status opened = open_station_port(core, st); !opened) {
        std::cerr << "kalvorctl: " << opened.error() << "\n";
        return 1;
    }
    // A publishing failure at start is remembered and later folded into the exit code.
    bool mqtt_failed = core.publishing_failed();
    // This releases the publisher and finishes publishing; it is called when the connection fails
    // and after the run.
    auto finish = [&] {
        auto p = core.release_publisher();
        if (!finish_publishing(p)) mqtt_failed = true;
    };
    const bool new_only = a.has("--new");
    // --new without kept history only warns; the run goes on.
    if (new_only && !core.history_query().kept())
        std::cerr << "kalvorctl: " << station::kNoHistoryText << "\n";
    // Panels of polled instruments of known models count as shown, as the station shows them.
    for (int s = 1; s <= m.obj.kvo && s <= kSlots; ++s)
        core.set_panel_shown(s, panel_would_show(m, s));
    if (!connect_line(core, ui, tick_ms)) {
        finish();
        return 1;
    }
    core.receive_archives(selector, new_only);
    const RunEnd end =
        run_engine(core, tick_ms, *timeout, [&] { return !core.archive_run().active(); });
    hang_up(core, tick_ms);
    finish();

    int rc = 0;
    // Each selected instrument gets one outcome line, and any failed outcome makes the exit code
    // 1.
    for (int s : selector) {
        const station::ArchiveOutcome o = core.archive_run().outcome(s);
        std::cerr << station::outcome_line(m, o) << "\n";
        if (o.failed()) rc = 1;
    }
    // A run still active here was cut short, and run_failure's code is kept if it is larger.
    if (core.archive_run().active()) rc = std::max(rc, run_failure(end, "приём архива"));
    // with_publishing combines the run's code with a publishing failure.
    return with_publishing(rc, mqtt_failed);
}

}  // namespace kalvor::cli
