#include "history/postgres_history.h"

#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>

namespace kalvor {

namespace {
// A result of the server, cleared when it goes.
class PgResult {
  public:
    explicit PgResult(PGresult* r) : r_(r) {}
    ~PgResult() { PQclear(r_); }
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    PGresult* get() const { return r_; }
    bool ok() const {
        const auto st = PQresultStatus(r_);
        return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
    }
    int rows() const { return PQntuples(r_); }
    std::string text(int row, int col) const { return PQgetvalue(r_, row, col); }
    bool null(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
    int64_t integer(int row, int col) const {
        int64_t v = 0;
        const char* p = PQgetvalue(r_, row, col);
        std::from_chars(p, p + PQgetlength(r_, row, col), v);
        return v;
    }
    double real(int row, int col) const {
        if (null(row, col)) return NAN;
        return parse_double(PQgetvalue(r_, row, col));
    }
    static double parse_double(const std::string& s) {
        double v = NAN;
        std::from_chars(s.data(), s.data() + s.size(), v);
        return v;
    }

  private:
    PGresult* r_;
};

using Param = std::optional<std::string>;

// Runs `sql` with its values as parameters ($1, $2 …), never spliced into the text.
PGresult* run(PGconn* c, const char* sql, const std::vector<Param>& params = {}) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    return PQexecParams(c, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                        nullptr, 0);
}

std::string number(int64_t v) {
    return std::to_string(v);
}

// A double as the server reads it back exactly; its words for the values that are no numbers.
std::string number(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string single(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The values of a record as an array literal of real: "{7.01,25.5,NaN}".
std::string values_array(const std::vector<float>& vals) {
    std::string s = "{";
    for (std::size_t i = 0; i < vals.size(); ++i) {
        if (i) s += ',';
        s += single(vals[i]);
    }
    return s + "}";
}

std::vector<float> parse_values(const std::string& s) {
    std::vector<float> out;
    std::size_t p = s.find('{');
    if (p == std::string::npos) return out;
    ++p;
    while (p < s.size() && s[p] != '}') {
        std::size_t e = s.find_first_of(",}", p);
        if (e == std::string::npos) break;
        float v = NAN;
        std::from_chars(s.data() + p, s.data() + e, v);
        out.push_back(v);
        p = s[e] == ',' ? e + 1 : e;
    }
    return out;
}

std::string points_text(const std::vector<CalibrationPoint>& pts) {
    std::string s;
    for (const auto& p : pts) {
        if (!s.empty()) s += ';';
        s += number(p.reference) + ' ' + number(p.code);
    }
    return s;
}

}  // namespace

std::vector<CalibrationPoint> parse_points_text(const std::string& s) {
    std::vector<CalibrationPoint> pts;
    std::size_t p = 0;
    while (p < s.size()) {
        std::size_t e = s.find(';', p);
        if (e == std::string::npos) e = s.size();
        const std::string one = s.substr(p, e - p);
        const std::size_t sp = one.find(' ');
        if (sp == std::string::npos) break;
        pts.push_back({PgResult::parse_double(one.substr(0, sp)),
                       PgResult::parse_double(one.substr(sp + 1))});
        p = e + 1;
    }
    return pts;
}

namespace {

// The whole schema, version 1. Each step of the schema is one transaction with its mark.
const char* const kSchemaV1 = R"(
CREATE TABLE kalvor.station (
    id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    name text NOT NULL UNIQUE
);
CREATE TABLE kalvor.instrument (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    station integer NOT NULL REFERENCES kalvor.station (id),
    address integer NOT NULL,
    data_dir text NOT NULL,
    UNIQUE (station, address, data_dir)
);
CREATE TABLE kalvor.record (
    instrument bigint NOT NULL REFERENCES kalvor.instrument (id),
    minute bigint NOT NULL,
    number integer NOT NULL,
    vals real[] NOT NULL,
    PRIMARY KEY (instrument, minute)
);
CREATE TABLE kalvor.calibration (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    instrument bigint NOT NULL REFERENCES kalvor.instrument (id),
    minute bigint NOT NULL,
    sensor integer NOT NULL,
    points text NOT NULL,
    a0_before double precision, inv_a1_before double precision, a2x1e4_before double precision,
    a0_after double precision, inv_a1_after double precision, a2x1e4_after double precision,
    host text NOT NULL,
    local_id bigint,
    UNIQUE (instrument, local_id)
);
CREATE INDEX calibration_of ON kalvor.calibration (instrument, minute);
INSERT INTO kalvor.history_schema (version) VALUES (1);
)";

const char* const kCalibrationColumns =
    "c.minute, c.sensor, c.points, c.a0_before, c.inv_a1_before, c.a2x1e4_before, c.a0_after, "
    "c.inv_a1_after, c.a2x1e4_after, c.host";

CalibrationEntry read_calibration(const PgResult& r, int row) {
    CalibrationEntry e;
    e.minute = r.integer(row, 0);
    e.sensor = static_cast<int>(r.integer(row, 1));
    e.points = parse_points_text(r.text(row, 2));
    e.before = {r.real(row, 3), r.real(row, 4), r.real(row, 5)};
    e.after = {r.real(row, 6), r.real(row, 7), r.real(row, 8)};
    e.host = r.text(row, 9);
    return e;
}

HistoryRecord read_record(const PgResult& r, int row) {
    return HistoryRecord{r.integer(row, 0), static_cast<int>(r.integer(row, 1)),
                         parse_values(r.text(row, 2))};
}

// The server's own words, on one line.
std::string server_words(PGconn* c) {
    std::string m = c ? PQerrorMessage(c) : "нет памяти";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    for (char& ch : m)
        if (ch == '\n') ch = ' ';
    return m;
}
}  // namespace

Result<std::string> read_password_file(const std::string& path) {
    struct stat sb {};
    if (::stat(path.c_str(), &sb) != 0) return Error{"password_file " + path + " не найден"};
    if (!S_ISREG(sb.st_mode)) return Error{"password_file " + path + ": это не обычный файл"};
    if (sb.st_uid != ::geteuid() || (sb.st_mode & 077) != 0)
        return Error{"password_file " + path +
                     " доступен не только владельцу: пароль не читается (chmod 600)"};
    std::ifstream f(path, std::ios::binary);
    std::string pw;
    if (!f || !std::getline(f, pw)) return Error{"password_file " + path + " не прочитан"};
    if (!pw.empty() && pw.back() == '\r') pw.pop_back();
    return pw;
}

std::string host_station_name() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return "station";
    return buf;
}

Result<std::unique_ptr<PostgresHistory>> PostgresHistory::open(const HistoryServer& server) {
    const std::string where = "Сервер истории " + server.url;
    char* why = nullptr;
    PQconninfoOption* opts = PQconninfoParse(server.url.c_str(), &why);
    if (!opts) {
        std::string text = why ? why : "";
        PQfreemem(why);
        return Error{"[history] url не разобран: " + text};
    }
    bool has_password = false;
    for (PQconninfoOption* o = opts; o->keyword; ++o)
        if (std::string(o->keyword) == "password" && o->val && *o->val) has_password = true;
    PQconninfoFree(opts);
    if (has_password)
        return Error{
            "[history] url не должен содержать пароль: укажите password_file= или "
            "~/.pgpass"};
    std::string password;
    if (!server.password_file.empty()) {
        auto pw = read_password_file(server.password_file);
        if (!pw) return Error{pw.error()};
        password = std::move(*pw);
    }
    std::vector<const char*> keys = {"dbname", "connect_timeout", "application_name"};
    std::vector<const char*> values = {server.url.c_str(), "10", "kalvor"};
    if (!server.password_file.empty()) {
        keys.push_back("password");
        values.push_back(password.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* c = PQconnectdbParams(keys.data(), values.data(), 1);
    if (PQstatus(c) != CONNECTION_OK) {
        Error e{where + ": связи нет (" + server_words(c) + ")"};
        PQfinish(c);
        return e;
    }
    std::unique_ptr<PostgresHistory> h(new PostgresHistory(c, server));
    // The server's notices ("already exists, skipping") are not the operator's business.
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    if (auto st = h->migrate(); !st) return Error{st.error()};
    if (!server.station.empty()) {
        PgResult ins(
            server.read_only
                ? PQexec(c, "SELECT 1")
                : run(c,
                      "INSERT INTO kalvor.station (name) VALUES ($1) ON CONFLICT (name) DO "
                      "NOTHING",
                      {server.station}));
        PgResult id(run(c, "SELECT id FROM kalvor.station WHERE name = $1", {server.station}));
        if (!ins.ok() || !id.ok() || id.rows() > 1) return h->failure("станция не записана");
        h->station_id_ = id.rows() == 1 ? id.integer(0, 0) : 0;
    }
    return h;
}

PostgresHistory::~PostgresHistory() {
    if (connected()) flush();
    PQfinish(conn_);
}

bool PostgresHistory::connected() const {
    return PQstatus(conn_) == CONNECTION_OK;
}

Error PostgresHistory::failure(const std::string& what) const {
    return Error{"Сервер истории " + server_.url + ": " + what + " (" + server_words(conn_) + ")"};
}

Status PostgresHistory::migrate() {
    // One station at a time: the lock holds until the transaction ends.
    PgResult begin(PQexec(conn_, "BEGIN"));
    PgResult lock(PQexec(conn_, "SELECT pg_advisory_xact_lock(7305428461)"));
    PgResult made(PQexec(conn_,
                         "CREATE SCHEMA IF NOT EXISTS kalvor; CREATE TABLE IF NOT EXISTS "
                         "kalvor.history_schema (version integer NOT NULL)"));
    if (!begin.ok() || !lock.ok() || !made.ok()) {
        Error e = failure("схема не создана");
        PgResult rb(PQexec(conn_, "ROLLBACK"));
        return e;
    }
    PgResult v(PQexec(conn_, "SELECT coalesce(max(version), 0) FROM kalvor.history_schema"));
    const int64_t version = v.ok() && v.rows() == 1 ? v.integer(0, 0) : -1;
    if (version < 0 || version > kSchemaVersion) {
        PgResult rb(PQexec(conn_, "ROLLBACK"));
        if (version < 0) return failure("схема не прочитана");
        return Error{"Сервер истории " + server_.url +
                     " записан более новой версией программы (схема " + std::to_string(version) +
                     ")"};
    }
    if (version < 1) {
        PgResult v1(PQexec(conn_, kSchemaV1));
        if (!v1.ok()) {
            Error e = failure("схема не создана");
            PgResult rb(PQexec(conn_, "ROLLBACK"));
            return e;
        }
    }
    PgResult commit(PQexec(conn_, "COMMIT"));
    if (!commit.ok()) return failure("схема не создана");
    return {};
}

Result<int64_t> PostgresHistory::instrument_id(const HistoryInstrument& inst, bool create) {
    const std::vector<Param> key = {number(station_id_), number(int64_t{inst.address}),
                                    inst.data_dir};
    if (create) {
        PgResult ins(run(conn_,
                         "INSERT INTO kalvor.instrument (station, address, data_dir) VALUES "
                         "($1, $2, $3) ON CONFLICT DO NOTHING",
                         key));
        if (!ins.ok()) return failure("запись");
    }
    PgResult r(run(conn_,
                   "SELECT id FROM kalvor.instrument WHERE station = $1 AND address = $2 AND "
                   "data_dir = $3",
                   key));
    if (!r.ok()) return failure("чтение");
    return r.rows() == 1 ? r.integer(0, 0) : int64_t{0};
}

void PostgresHistory::add(const HistoryInstrument& inst, const HistoryRecord& r) {
    queue_.push_back({inst, r});
}

Status PostgresHistory::flush() {
    if (queue_.empty()) return {};
    std::vector<Queued> batch;
    batch.swap(queue_);
    PgResult begin(PQexec(conn_, "BEGIN"));
    if (!begin.ok()) return failure("запись");
    auto fail = [&](const std::string& what) -> Status {
        Error e = failure(what);
        PgResult rb(PQexec(conn_, "ROLLBACK"));
        return e;
    };
    int64_t id = 0;
    const HistoryInstrument* id_of = nullptr;
    for (const auto& q : batch) {
        if (!id_of || !(*id_of == q.inst)) {
            auto r = instrument_id(q.inst, true);
            if (!r) return fail("запись");
            id = *r;
            id_of = &q.inst;
        }
        // A record the server holds already (sent before, by a resend) is kept as it was.
        PgResult ins(run(conn_,
                         "INSERT INTO kalvor.record (instrument, minute, number, vals) VALUES "
                         "($1, $2, $3, $4) ON CONFLICT DO NOTHING",
                         {number(id), number(q.rec.minute), number(int64_t{q.rec.record}),
                          values_array(q.rec.values)}));
        if (!ins.ok()) return fail("запись");
    }
    PgResult commit(PQexec(conn_, "COMMIT"));
    if (!commit.ok()) return fail("запись");
    return {};
}

Result<std::optional<HistoryRecord>> PostgresHistory::last(const HistoryInstrument& inst) {
    if (auto st = flush(); !st) return Error{st.error()};
    auto id = instrument_id(inst, false);
    if (!id) return Error{id.error()};
    PgResult r(run(conn_,
                   "SELECT minute, number, vals FROM kalvor.record WHERE instrument = $1 "
                   "ORDER BY minute DESC LIMIT 1",
                   {number(*id)}));
    if (!r.ok()) return failure("чтение");
    if (r.rows() == 0) return std::optional<HistoryRecord>{};
    return std::optional<HistoryRecord>{read_record(r, 0)};
}

Result<std::vector<HistoryRecord>> PostgresHistory::records(const HistoryInstrument& inst,
                                                            int64_t from, int64_t to) {
    if (auto st = flush(); !st) return Error{st.error()};
    auto id = instrument_id(inst, false);
    if (!id) return Error{id.error()};
    PgResult r(run(conn_,
                   "SELECT minute, number, vals FROM kalvor.record WHERE instrument = $1 AND "
                   "minute BETWEEN $2 AND $3 ORDER BY minute",
                   {number(*id), number(from), number(to)}));
    if (!r.ok()) return failure("чтение");
    std::vector<HistoryRecord> out;
    out.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) out.push_back(read_record(r, i));
    return out;
}

Status PostgresHistory::add_calibration(const HistoryInstrument& inst, const CalibrationEntry& e) {
    return add_calibration(inst, e, -1);
}

Status PostgresHistory::add_calibration(const HistoryInstrument& inst, const CalibrationEntry& e,
                                        int64_t local_id) {
    auto id = instrument_id(inst, true);
    if (!id) return Error{id.error()};
    PgResult r(run(conn_,
                   "INSERT INTO kalvor.calibration (instrument, minute, sensor, points, "
                   "a0_before, inv_a1_before, a2x1e4_before, a0_after, inv_a1_after, "
                   "a2x1e4_after, host, local_id) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, "
                   "$10, $11, $12) ON CONFLICT DO NOTHING",
                   {number(*id), number(e.minute), number(int64_t{e.sensor}), points_text(e.points),
                    number(e.before.a0), number(e.before.inv_a1), number(e.before.a2x1e4),
                    number(e.after.a0), number(e.after.inv_a1), number(e.after.a2x1e4), e.host,
                    local_id < 0 ? Param{} : Param{number(local_id)}}));
    if (!r.ok()) return failure("запись калибровки");
    return {};
}

Result<std::vector<CalibrationEntry>> PostgresHistory::calibrations(const HistoryInstrument& inst) {
    auto id = instrument_id(inst, false);
    if (!id) return Error{id.error()};
    PgResult r(run(conn_,
                   (std::string("SELECT ") + kCalibrationColumns +
                    " FROM kalvor.calibration c WHERE c.instrument = $1 ORDER BY c.minute, c.id")
                       .c_str(),
                   {number(*id)}));
    if (!r.ok()) return failure("чтение");
    std::vector<CalibrationEntry> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back(read_calibration(r, i));
    return out;
}

Result<std::vector<PostgresHistory::StationRecord>> PostgresHistory::all_records(
    const HistoryInstrument& inst, int64_t from, int64_t to) {
    PgResult r(run(conn_,
                   "SELECT r.minute, r.number, r.vals, s.name FROM kalvor.record r JOIN "
                   "kalvor.instrument i ON i.id = r.instrument JOIN kalvor.station s ON s.id = "
                   "i.station WHERE i.address = $1 AND i.data_dir = $2 AND r.minute BETWEEN $3 "
                   "AND $4 ORDER BY r.minute, s.name",
                   {number(int64_t{inst.address}), inst.data_dir, number(from), number(to)}));
    if (!r.ok()) return failure("чтение");
    std::vector<StationRecord> out;
    out.reserve(static_cast<std::size_t>(r.rows()));
    for (int i = 0; i < r.rows(); ++i) out.push_back({r.text(i, 3), read_record(r, i)});
    return out;
}

Result<std::vector<PostgresHistory::StationCalibration>> PostgresHistory::all_calibrations(
    const HistoryInstrument& inst) {
    PgResult r(run(conn_,
                   (std::string("SELECT ") + kCalibrationColumns +
                    ", s.name FROM kalvor.calibration c JOIN kalvor.instrument i ON i.id = "
                    "c.instrument JOIN kalvor.station s ON s.id = i.station WHERE i.address = $1 "
                    "AND i.data_dir = $2 ORDER BY c.minute, s.name, c.id")
                       .c_str(),
                   {number(int64_t{inst.address}), inst.data_dir}));
    if (!r.ok()) return failure("чтение");
    std::vector<StationCalibration> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back({r.text(i, 10), read_calibration(r, i)});
    return out;
}

}  // namespace kalvor
