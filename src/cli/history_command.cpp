// SPDX-License-Identifier: GPL-3.0-or-later
// kalvorctl history: the records and the calibrations the station's history keeps.
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "archive/archive_csv.h"
#include "cli/commands.h"
#include "cli/option_values.h"
#include "cli/station_files.h"
#include "history/postgres_history.h"
#include "history/queued_history.h"
#include "history/sqlite_history.h"
#include "history/station_history.h"

namespace kalvor::cli {

namespace {
using nlohmann::json;

// One line of JSON whatever the stored bytes: text that is not UTF-8 (a host name written by
// another system) has its bad bytes replaced, never an abort.
std::string text(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

json number_or_null(double v) {
    return std::isfinite(v) ? json(v) : json(nullptr);
}

// A record's value as the instrument sent it: the shortest decimal of the single.
json value_json(float v) {
    if (!std::isfinite(v)) return nullptr;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    double d = v;
    std::from_chars(buf, r.ptr, d);
    return d;
}

json calibration_json(const CalibrationEntry& e) {
    auto coef = [](const CalibrationCoefficients& c) {
        return json{{"a0", number_or_null(c.a0)},
                    {"inv_a1", number_or_null(c.inv_a1)},
                    {"a2x1e4", number_or_null(c.a2x1e4)}};
    };
    json pts = json::array();
    for (const auto& p : e.points)
        pts.push_back(
            {{"reference", number_or_null(p.reference)}, {"code", number_or_null(p.code)}});
    return json{{"time", minute_iso(e.minute)}, {"sensor", e.sensor},     {"points", pts},
                {"before", coef(e.before)},     {"after", coef(e.after)}, {"host", e.host}};
}

// The archive export's CSV of the records.
int write_csv(const Args& a, const station::StationObject& st, int n,
              const std::vector<HistoryRecord>& recs) {
    const std::string out = a.opt("--csv");
    Status s = export_csv(history_lines(st.model, n, recs), st.model, n, out);
    if (!s) {
        std::cerr << "kalvorctl: " << s.error() << "\n";
        return 1;
    }
    std::cerr << "kalvorctl: записей " << recs.size() << ", записан " << out << "\n";
    return 0;
}

int print_calibrations(ArchiveHistory& h, const HistoryInstrument& key) {
    auto cal = h.calibrations(key);
    if (!cal) {
        std::cerr << "kalvorctl: " << cal.error() << "\n";
        return 1;
    }
    for (const auto& e : *cal) std::cout << text(calibration_json(e)) << "\n";
    std::cerr << "kalvorctl: калибровок " << cal->size() << "\n";
    return 0;
}

json record_json(const HistoryRecord& r) {
    json values = json::array();
    for (float v : r.values) values.push_back(value_json(v));
    return json{{"time", minute_iso(r.minute)}, {"record", r.record}, {"values", values}};
}

// The history on the plant's server: the station's own waiting records are sent first, then
// the records (or calibrations) are read there, of one station or, each line naming its
// station, of all.
// Lines read from the server, one JSON object each with the station that wrote it, and their
// count on stderr; a failed read is told and gives 1.
template <typename Rows, typename ToJson>
int print_station_lines(const Result<Rows>& rows, const char* counted, ToJson to_json) {
    if (!rows) {
        std::cerr << "kalvorctl: " << rows.error() << "\n";
        return 1;
    }
    for (const auto& row : *rows) {
        json j = to_json(row);
        j["station"] = row.station;
        std::cout << text(j) << "\n";
    }
    std::cerr << "kalvorctl: " << counted << " " << rows->size() << "\n";
    return 0;
}

// The records and calibrations this station's file keeps for the server go first, in one
// attempt: what it leaves waiting is told with the reason (they stay in the file, and the
// station sends them when the server answers).
void send_waiting(const station::StationObject& st, const HistoryServer& server) {
    const std::string path = history_file_path(st.install, st.start_dir);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    const char* const not_sent = "записи станции, ждущие отправки на сервер истории, не отправлены";
    SqliteHistory::Options opt;
    opt.create = false;
    opt.read_only = true;
    opt.lock_ms = st.install.history_lock_timeout_s * 1000;
    auto local = SqliteHistory::open(path, opt);
    if (!local) {
        std::cerr << "kalvorctl: " << not_sent << ": " << local.error() << "\n";
        return;
    }
    auto queue = QueuedHistory::open(std::move(*local), server, {}, false);
    if (!queue) {
        std::cerr << "kalvorctl: " << not_sent << ": " << queue.error() << "\n";
        return;
    }
    const Status sent = (*queue)->send_now();
    const auto waiting = (*queue)->waiting();
    if (!waiting) {
        std::cerr << "kalvorctl: " << waiting.error() << "\n";
        return;
    }
    if (!sent)
        std::cerr << "kalvorctl: " << not_sent << ": " << sent.error() << ". Ждут отправки "
                  << *waiting << " (записи и калибровки в " << path
                  << "); станция отправит их, когда сервер ответит\n";
    else if (*waiting > 0)
        std::cerr << "kalvorctl: на сервер истории отправлены не все записи станции: ждут "
                     "отправки "
                  << *waiting << " (записаны станцией во время отправки, в " << path
                  << "); станция отправит их сама\n";
}

int print_from_server(const Args& a, const station::StationObject& st, HistoryServer server,
                      const HistoryInstrument& key, int n, int64_t from, int64_t to) {
    send_waiting(st, server);
    server.station = a.opt("--station");
    server.read_only = true;
    if (a.has("--csv") && server.station.empty()) {
        std::cerr << "kalvorctl: --csv с сервера истории ждёт --station ИМЯ\n";
        return 2;
    }
    auto opened = PostgresHistory::open(server);
    if (!opened) {
        std::cerr << "kalvorctl: " << opened.error() << "\n";
        return 1;
    }
    PostgresHistory& h = **opened;
    if (!server.station.empty()) {
        if (a.has("--calibrations")) return print_calibrations(h, key);
        auto recs = h.records(key, from, to);
        if (!recs) {
            std::cerr << "kalvorctl: " << recs.error() << "\n";
            return 1;
        }
        if (a.has("--csv")) return write_csv(a, st, n, *recs);
        for (const auto& r : *recs) std::cout << text(record_json(r)) << "\n";
        std::cerr << "kalvorctl: записей " << recs->size() << "\n";
        return 0;
    }
    if (a.has("--calibrations")) {
        return print_station_lines(h.all_calibrations(key), "калибровок",
                                   [](const auto& c) { return calibration_json(c.entry); });
    }
    return print_station_lines(h.all_records(key, from, to), "записей",
                               [](const auto& r) { return record_json(r.rec); });
}

std::optional<int64_t> time_option(const Args& a, const char* name, int64_t def, bool& bad) {
    if (!a.has(name)) return def;
    auto m = parse_iso_minute(a.opt(name));
    if (!m) {
        std::cerr << "kalvorctl: " << name
                  << " ждёт дату ГГГГ-ММ-ДД или дату и время ГГГГ-ММ-ДДTЧЧ:ММ[:СС] (годы "
                  << kFirstYear << ".." << kLastYear << "), а не \"" << a.opt(name) << "\"\n";
        bad = true;
    }
    return m;
}
}  // namespace

// history --object X.dt --types T.tp --instrument N [--from T] [--to T] [--csv FILE]
// history --calibrations --instrument N ...
// With [history] url= the records are read on the server; --station NAME: one station's.
int run_history_commands(const Args& a) {
    if (a.command != "history") return -1;
    station::StationObject st;
    if (int rc = load_station(a, st); rc != 0) return rc;
    auto inst = int_option(a, "--instrument", 0, 0, kSlots);
    if (!inst) {
        std::cerr << "kalvorctl: " << inst.error() << "\n";
        return 2;
    }
    const int n = *inst;
    if (n < 1 || n > st.model.obj.kvo) {
        std::cerr << "kalvorctl: укажите --instrument N (1.." << st.model.obj.kvo << ")\n";
        return 2;
    }
    bool bad = false;
    const auto from = time_option(a, "--from", INT64_MIN / 2, bad);
    const auto to = time_option(a, "--to", INT64_MAX / 2, bad);
    if (bad) return 2;
    if (*to < *from) {
        std::cerr << "kalvorctl: конец периода (--to) раньше начала (--from)\n";
        return 2;
    }
    if (st.install.history_off) {
        std::cerr << "kalvorctl: история выключена (kalvor.ini, [history] off=1)\n";
        return 1;
    }
    if (a.has("--station") && a.opt("--station").empty()) {
        std::cerr << "kalvorctl: --station ждёт имя станции\n";
        return 2;
    }
    const HistoryInstrument key{n, st.model.slots[n].data_dir.str()};
    if (auto server = history_server(st.install))
        return print_from_server(a, st, *server, key, n, *from, *to);
    // The file keeps the records of this station only.
    const std::string own =
        st.install.history_station.empty() ? host_station_name() : st.install.history_station;
    if (a.has("--station") && a.opt("--station") != own) {
        std::cerr << "kalvorctl: файл истории хранит записи одной станции, " << own
                  << "; записи других станций на сервере истории ([history] url=)\n";
        return 1;
    }
    auto sh = open_station_history(st.install, st.start_dir, {}, true);
    if (!sh.history) {
        std::cerr << "kalvorctl: " << sh.error << "\n";
        return 1;
    }
    if (a.has("--calibrations")) return print_calibrations(*sh.history, key);

    auto recs = sh.history->records(key, *from, *to);
    if (!recs) {
        std::cerr << "kalvorctl: " << recs.error() << "\n";
        return 1;
    }
    if (a.has("--csv")) return write_csv(a, st, n, *recs);
    for (const auto& r : *recs) std::cout << text(record_json(r)) << "\n";
    std::cerr << "kalvorctl: записей " << recs->size() << "\n";
    return 0;
}

}  // namespace kalvor::cli
