// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/postgres_history.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <utility>

namespace kalvor {

namespace {
// A result of the server, cleared when it goes.
class PgResult {
  public:
    // Takes over the result, which is cleared once when this object goes, so a result must be
    // wrapped only once and not cleared elsewhere.
    explicit PgResult(PGresult* r) : r_(r) {}
    ~PgResult() { PQclear(r_); }
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    PGresult* get() const { return r_; }
    // Both statuses count as success: COMMAND_OK for statements that return no rows (BEGIN,
    // INSERT, COMMIT) and TUPLES_OK for SELECT. Every other status, errors included, is a failure.
    bool ok() const {
        const auto st = PQresultStatus(r_);
        return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
    }
    int rows() const { return PQntuples(r_); }
    std::string text(int row, int col) const { return PQgetvalue(r_, row, col); }
    bool null(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
    // Parses the column's text in decimal, bounded by its length. A SQL NULL reads as empty text,
    // and text that does not parse leaves v at 0, so both give 0.
    int64_t integer(int row, int col) const {
        int64_t v = 0;
        const char* p = PQgetvalue(r_, row, col);
        std::from_chars(p, p + PQgetlength(r_, row, col), v);
        return v;
    }
    // NULL maps to NaN, which keeps an absent coefficient apart from a real 0.
    double real(int row, int col) const {
        if (null(row, col)) return NAN;
        return parse_double(PQgetvalue(r_, row, col));
    }
    // from_chars accepts the server's NaN, Infinity and -Infinity in any letter case, so the words
    // number() writes come back as the same values. Text that does not parse stays NaN.
    static double parse_double(const std::string& s) {
        double v = NAN;
        std::from_chars(s.data(), s.data() + s.size(), v);
        return v;
    }

  private:
    PGresult* r_;
};

using Param = std::optional<std::string>;

// The milliseconds of the last statement that met no answer in this thread (0: none), for
// the message of the failure that follows.
thread_local int g_unanswered_ms = 0;

// Milliseconds left to `deadline`, at least 0.
int ms_left(std::chrono::steady_clock::time_point deadline) {
    // Rounds toward zero to whole milliseconds, so 1.7 ms left gives 1. A deadline already past
    // gives 0, never a negative, because poll would take a negative time-out as a wait without
    // end.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(0, left.count()));
}

// Waits until the connection's socket is ready for `events`, at most until `deadline`.
bool wait_socket(PGconn* c, short events, std::chrono::steady_clock::time_point deadline) {
    // The loop only retries a poll cut short by a signal. Each retry uses what is left of the same
    // deadline, so signals never stretch the wait.
    for (;;) {
        pollfd p{PQsocket(c), events, 0};
        const int rc = ::poll(&p, 1, ms_left(deadline));
        // rc > 0 means the socket is ready, or an error or hang-up was flagged on it, which libpq
        // then reads itself. rc == 0 means the deadline passed.
        if (rc > 0) return true;
        if (rc == 0) return false;
        if (errno != EINTR) return true;  // libpq meets the error itself
    }
}

// Runs `sql` with its values as parameters ($1, $2 …), never spliced into the text (without
// parameters, several statements may follow each other), and waits `ms` at most for the
// answer: a server that does not answer by then loses the connection, and the result is
// null. The last result is returned, or the first failed one.
PGresult* run(PGconn* c, int ms, const char* sql, const std::vector<Param>& params = {}) {
    // The pointers point into params, which outlive the send. A missing Param goes as a null
    // pointer, which the server takes as SQL NULL.
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    // One deadline covers sending and receiving together, so ms bounds the whole statement, not
    // each wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Parameters are sent as text, with null types, lengths and formats. With no parameters the
    // simple protocol is used, which is what lets several statements share one string, as migrate
    // needs.
    const int sent = params.empty()
                         ? PQsendQuery(c, sql)
                         : PQsendQueryParams(c, sql, static_cast<int>(values.size()), nullptr,
                                             values.data(), nullptr, nullptr, 0);
    if (!sent) return nullptr;
    bool answered = true;
    // PQflush returns 1 while data is still queued, 0 when all is sent and -1 on failure, which
    // ends the loop and is left to PQgetResult. Waiting on input as well lets libpq read what the
    // server sends meanwhile, so neither side blocks on a full buffer.
    for (int f; (f = PQflush(c)) == 1;)
        if (!wait_socket(c, POLLOUT | POLLIN, deadline)) {
            answered = false;
            break;
        }
    // Reads until a whole result has arrived. When PQconsumeInput fails the connection is broken,
    // and PQgetResult below reports it.
    while (answered && PQisBusy(c)) {
        if (!wait_socket(c, POLLIN, deadline)) {
            answered = false;
            break;
        }
        if (!PQconsumeInput(c)) break;
    }
    if (!answered) {
        // Nothing more is waited for on this connection: it is closed under libpq, which then
        // ends the statement with an error at once.
        g_unanswered_ms = ms;
        ::shutdown(PQsocket(c), SHUT_RDWR);
    }
    // The connection takes no new statement until PQgetResult has given null, so this loop drains
    // every result even after a failure. The latest result is kept until one fails; that one then
    // stays and the rest are cleared. For BEGIN; X; Y with X failing, X's result is returned.
    PGresult* kept = nullptr;
    bool kept_bad = false;
    while (PGresult* r = PQgetResult(c)) {
        if (kept_bad) {
            PQclear(r);
            continue;
        }
        const auto st = PQresultStatus(r);
        PQclear(kept);
        kept = r;
        kept_bad = st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK;
    }
    // After a time-out, any result gathered is dropped and null is returned. The caller's
    // failure() then reports the time-out through g_unanswered_ms.
    if (!answered) {
        PQclear(kept);
        return nullptr;
    }
    return kept;
}

// Decimal text, since every parameter is sent in text form.
std::string number(int64_t v) {
    return std::to_string(v);
}

// A double as the server reads it back exactly; its words for the values that are no numbers.
std::string number(double v) {
    // The server's float input reads these three words. to_chars writes the shortest text that
    // reads back as the same double, e.g. 0.1 as "0.1", and 32 chars hold the longest such form.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Works like number(double) at float precision, so each element of a real[] array comes back as
// the same value; for example 25.5f gives "25.5".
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
        // Commas go only between elements, and an empty vector gives "{}".
        if (i) s += ',';
        s += single(vals[i]);
    }
    return s + "}";
}

// Reads the server's text for real[]: the elements between '{' and '}', split at commas. For
// "{1,2}", 1 is read up to the comma and 2 up to the '}', where the loop stops. An element
// from_chars cannot read, such as NULL, stays NaN, and text without '{' gives an empty vector.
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

// Writes one "reference code" pair per point, joined by ';', so two points give e.g. "1.5 200;3
// 410". parse_points_text reads this form back.
std::string points_text(const std::vector<CalibrationPoint>& pts) {
    std::string s;
    for (const auto& p : pts) {
        if (!s.empty()) s += ';';
        s += number(p.reference) + ' ' + number(p.code);
    }
    return s;
}

// Turns each %XX with two hex digits into its byte, e.g. "p%40ss" into "p@ss". A '%' without two
// characters after it, or without hex digits there, is kept as it is.
std::string percent_decoded(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        int v = 0;
        if (s[i] == '%' && i + 2 < s.size() &&
            std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16).ptr == s.data() + i + 3) {
            out += static_cast<char>(v);
            i += 2;
        } else
            out += s[i];
    }
    return out;
}

// The pieces of `url` that may be a password.
std::vector<std::string> url_secrets(const std::string& url) {
    // keep stores a piece and, when it differs, its decoded form as well, because a message may
    // show either form.
    std::vector<std::string> out;
    auto keep = [&](const std::string& t) {
        if (t.empty()) return;
        out.push_back(t);
        if (const std::string d = percent_decoded(t); d != t && !d.empty()) out.push_back(d);
    };
    // Text without "://" is taken as a key=value string, to which only the password= search below
    // applies.
    const auto scheme = url.find("://");
    const std::string rest = scheme == std::string::npos ? url : url.substr(scheme + 3);
    if (scheme != std::string::npos) {
        // The last '@' after the scheme ends the user info, so a password holding an unencoded '@'
        // stays whole. The password is what follows the first ':' in the user info: "u:pw@host"
        // gives "pw".
        const auto at = rest.rfind('@');
        if (at != std::string::npos) {
            const std::string info = rest.substr(0, at);
            if (const auto colon = info.find(':'); colon != std::string::npos)
                keep(info.substr(colon + 1));
        } else {
            // No '@': what follows a ':' of the authority is a port, or a password whose '@'
            // was forgotten.
            const std::string auth = rest.substr(0, rest.find_first_of("/?"));
            // A bracketed IPv6 host is left alone, since its colons are not a port. Otherwise the
            // text after the last ':' is kept only when it has a non-digit, so "host:5432" keeps
            // nothing.
            if (const auto colon = auth.rfind(':');
                colon != std::string::npos && auth.find(']') == std::string::npos) {
                const std::string port = auth.substr(colon + 1);
                if (port.find_first_not_of("0123456789") != std::string::npos) keep(port);
            }
        }
    }
    // password=VALUE, as a parameter of the url or a word of a key=value string.
    for (std::size_t p = 0; (p = url.find("password", p)) != std::string::npos; p += 8) {
        std::size_t v = p + 8;
        while (v < url.size() && url[v] == ' ') ++v;
        if (v >= url.size() || url[v] != '=') continue;
        ++v;
        while (v < url.size() && url[v] == ' ') ++v;
        const std::size_t e = url.find_first_of(scheme == std::string::npos ? " " : "&#", v);
        keep(url.substr(v, e == std::string::npos ? std::string::npos : e - v));
    }
    return out;
}
}  // namespace

std::string scrub_url_secrets(std::string text, const std::string& url) {
    auto secrets = url_secrets(url);
    // The longest first, so that a piece of another is not left half.
    std::sort(secrets.begin(), secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    // Each secret is replaced wherever it occurs, and the search starts again from the front after
    // every replacement.
    for (const auto& sec : secrets)
        for (std::size_t p; (p = text.find(sec)) != std::string::npos;)
            text.replace(p, sec.size(), "***");
    return text;
}

std::string url_for_messages(const std::string& url) {
    const auto scheme = url.find("://");
    // A key=value string has none of these parts to cut, so its secrets are only scrubbed.
    if (scheme == std::string::npos) return scrub_url_secrets(url, url);
    std::string rest = url.substr(scheme + 3);
    if (const auto at = rest.rfind('@'); at != std::string::npos) {
        const std::string info = rest.substr(0, at);
        rest = info.substr(0, info.find(':')) + rest.substr(at);
    }
    if (const auto q = rest.find('?'); q != std::string::npos) rest = rest.substr(0, q) + "?…";
    return scrub_url_secrets(url.substr(0, scheme + 3) + rest, url);
}

// Reads points_text back: pieces split at ';', each with reference and code parted by its first
// space. Reading stops at the first piece without a space, keeping the points before it; an empty
// string gives no points.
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

// The order is fixed for read_calibration, which reads these columns by position 0 to 9. Queries
// that add columns put them after these, as all_calibrations does with the station name at 10.
const char* const kCalibrationColumns =
    "c.minute, c.sensor, c.points, c.a0_before, c.inv_a1_before, c.a2x1e4_before, c.a0_after, "
    "c.inv_a1_after, c.a2x1e4_after, c.host";

// Coefficient columns that are NULL come back as NaN through real().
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

// Expects minute, number and vals as the first three columns, the order used by every record query
// here.
HistoryRecord read_record(const PgResult& r, int row) {
    return HistoryRecord{r.integer(row, 0), static_cast<int>(r.integer(row, 1)),
                         parse_values(r.text(row, 2))};
}

// The server's own words, on one line.
std::string server_words(PGconn* c) {
    // PQerrorMessage may span lines and end with a newline. Trailing spaces and newlines are cut
    // and inner newlines become spaces. A null connection, left when libpq could not allocate one,
    // gets a fixed message.
    std::string m = c ? PQerrorMessage(c) : "нет памяти";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    for (char& ch : m)
        if (ch == '\n') ch = ' ';
    return m;
}
}  // namespace

// Refuses a file that is not a regular file, is not owned by the effective user, or grants any
// permission to group or others. Only the first line is the password, with a trailing carriage
// return cut. An empty first line yields an empty password; a file with no line at all is an
// error.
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
    // buf starts zeroed and only size-1 bytes are offered, so the name always ends in a zero. A
    // failure or an empty name gives "station".
    if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return "station";
    return buf;
}

// The steps run in order: refuse a url that carries a password, read password_file, connect within
// connect_timeout, migrate the schema, then register the station. Any failure after the connection
// returns through h, whose destructor closes it.
Result<std::unique_ptr<PostgresHistory>> PostgresHistory::open(const HistoryServer& server) {
    const std::string where = "Сервер истории " + url_for_messages(server.url);
    char* why = nullptr;
    PQconninfoOption* opts = PQconninfoParse(server.url.c_str(), &why);
    if (!opts) {
        // libpq's words repeat the url whole: never shown.
        PQfreemem(why);
        return Error{"[history] url не разобран: " + url_for_messages(server.url) +
                     " (ожидается postgresql://ПОЛЬЗОВАТЕЛЬ@УЗЕЛ:ПОРТ/БАЗА)"};
    }
    // The parsed url is checked only for a non-empty password keyword. The parsed options are then
    // freed, and the url itself is passed on below.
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
    // The server ends a statement that waits for a lock or runs too long itself; the waits
    // below bound a server that does not answer at all.
    const std::string server_options =
        "-c lock_timeout=" + std::to_string(server.lock_timeout_s * 1000) +
        " -c statement_timeout=" + std::to_string(server.statement_timeout_s * 1000);
    const std::string connect_s = std::to_string(server.connect_timeout_s);
    // The url goes in as dbname and is expanded as a connection string, which the last argument 1
    // to PQconnectStartParams asks for.
    std::vector<const char*> keys = {"dbname", "connect_timeout", "application_name", "options"};
    std::vector<const char*> values = {server.url.c_str(), connect_s.c_str(), "kalvor",
                                       server_options.c_str()};
    // The password is given only when password_file is set; otherwise libpq is left to find one,
    // for instance in ~/.pgpass.
    if (!server.password_file.empty()) {
        keys.push_back("password");
        values.push_back(password.c_str());
    }
    // libpq reads both arrays up to the null key.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The whole connection, every address of the host and the login, within the time-out.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(server.connect_timeout_s);
    PGconn* c = PQconnectStartParams(keys.data(), values.data(), 1);
    bool in_time = true;
    // A null or already failed start skips polling and falls through to the status check below.
    if (c && PQstatus(c) != CONNECTION_BAD) {
        // libpq asks callers to start as if polling had returned WRITING. Each round waits for the
        // direction the last poll named, and all rounds share one deadline.
        for (auto st = PGRES_POLLING_WRITING; st != PGRES_POLLING_OK && st != PGRES_POLLING_FAILED;
             st = PQconnectPoll(c))
            if (!wait_socket(c, st == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline)) {
                in_time = false;
                break;
            }
    }
    if (!in_time) {
        PQfinish(c);
        return Error{where + ": сервер не ответил за " + connect_s +
                     " с ([history] connect_timeout=)"};
    }
    if (PQstatus(c) != CONNECTION_OK) {
        // The server's words are scrubbed, because libpq may repeat parts of the url in them.
        Error e{where + ": связи нет (" + scrub_url_secrets(server_words(c), server.url) + ")"};
        PQfinish(c);
        return e;
    }
    std::unique_ptr<PostgresHistory> h(new PostgresHistory(c, server));
    // The server's notices ("already exists, skipping") are not the operator's business.
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    // The schema is migrated first because the station insert and lookup need its tables.
    if (auto st = h->migrate(); !st) return Error{st.error()};
    if (!server.station.empty()) {
        // A read-only history never inserts: SELECT 1 only gives ins a successful result. The
        // lookup below then finds the station or not.
        PgResult ins(
            server.read_only
                ? run(c, h->stmt_ms(), "SELECT 1")
                : run(c, h->stmt_ms(),
                      "INSERT INTO kalvor.station (name) VALUES ($1) ON CONFLICT (name) DO "
                      "NOTHING",
                      {server.station}));
        PgResult id(run(c, h->stmt_ms(), "SELECT id FROM kalvor.station WHERE name = $1",
                        {server.station}));
        if (!ins.ok() || !id.ok() || id.rows() > 1) return h->failure("станция не записана");
        // No row, as for a read-only history whose station was never written, leaves station_id_
        // at 0. No identity column gives 0, so instrument lookups then find nothing.
        h->station_id_ = id.rows() == 1 ? id.integer(0, 0) : 0;
    }
    return h;
}

PostgresHistory::~PostgresHistory() {
    // Queued records are sent before the connection closes. The status of this flush is dropped.
    if (connected()) flush();
    PQfinish(conn_);
}

bool PostgresHistory::connected() const {
    return PQstatus(conn_) == CONNECTION_OK;
}

// A time-out pending from run takes precedence, and exchange resets it, so only the next failure
// names it; 30000 ms reads as 30 s. Otherwise the message is the server's own, scrubbed of the
// url's secrets.
Error PostgresHistory::failure(const std::string& what) const {
    if (g_unanswered_ms) {
        const int ms = std::exchange(g_unanswered_ms, 0);
        return Error{"Сервер истории " + url_for_messages(server_.url) + ": " + what +
                     " (сервер не ответил за " + std::to_string(ms / 1000) +
                     " с, [history] statement_timeout=)"};
    }
    return Error{"Сервер истории " + url_for_messages(server_.url) + ": " + what + " (" +
                 scrub_url_secrets(server_words(conn_), server_.url) + ")"};
}

Status PostgresHistory::migrate() {
    // One station at a time: the lock holds until the transaction ends.
    // Each step only after the one before went through, so that the reason told is the
    // first (a lock time-out), not the aborted transaction after it.
    PgResult begin(run(conn_, stmt_ms(), "BEGIN"));
    if (!begin.ok()) return failure("схема не создана");
    // The lock is held until COMMIT or ROLLBACK, so stations opening together create the schema
    // one after the other. A wait longer than lock_timeout ends the statement, which is reported
    // below.
    PgResult lock(run(conn_, stmt_ms(), "SELECT pg_advisory_xact_lock(7305428461)"));
    if (!lock.ok()) {
        Error e = failure("схема не создана: другая станция держит её блокировку дольше " +
                          std::to_string(server_.lock_timeout_s) + " с ([history] lock_timeout=)");
        PgResult rb(run(conn_, stmt_ms(), "ROLLBACK"));
        return e;
    }
    // Two statements share one string, which works because run sends it without parameters. IF NOT
    // EXISTS makes both harmless when the schema already exists.
    PgResult made(run(conn_, stmt_ms(),
                      "CREATE SCHEMA IF NOT EXISTS kalvor; CREATE TABLE IF NOT EXISTS "
                      "kalvor.history_schema (version integer NOT NULL)"));
    if (!made.ok()) {
        Error e = failure("схема не создана");
        PgResult rb(run(conn_, stmt_ms(), "ROLLBACK"));
        return e;
    }
    PgResult v(
        run(conn_, stmt_ms(), "SELECT coalesce(max(version), 0) FROM kalvor.history_schema"));
    // -1 marks an unreadable version. An empty table, the case of a new database, gives 0 through
    // coalesce.
    const int64_t version = v.ok() && v.rows() == 1 ? v.integer(0, 0) : -1;
    // A version above kSchemaVersion means a newer program wrote the database, and this one
    // refuses it.
    if (version < 0 || version > kSchemaVersion) {
        PgResult rb(run(conn_, stmt_ms(), "ROLLBACK"));
        if (version < 0) return failure("схема не прочитана");
        return Error{"Сервер истории " + url_for_messages(server_.url) +
                     " записан более новой версией программы (схема " + std::to_string(version) +
                     ")"};
    }
    // The version-1 script creates every table and inserts its own mark in this same transaction,
    // so a failure leaves neither tables nor mark.
    if (version < 1) {
        PgResult v1(run(conn_, stmt_ms(), kSchemaV1));
        if (!v1.ok()) {
            Error e = failure("схема не создана");
            PgResult rb(run(conn_, stmt_ms(), "ROLLBACK"));
            return e;
        }
    }
    // COMMIT also releases the advisory lock taken above.
    PgResult commit(run(conn_, stmt_ms(), "COMMIT"));
    if (!commit.ok()) return failure("схема не создана");
    return {};
}

Result<int64_t> PostgresHistory::instrument_id(const HistoryInstrument& inst, bool create) {
    // An instrument is identified by this station, its address and its data_dir, the table's
    // unique key.
    const std::vector<Param> key = {number(station_id_), number(int64_t{inst.address}),
                                    inst.data_dir};
    // ON CONFLICT DO NOTHING makes the insert a no-op for an existing instrument, and the SELECT
    // that follows finds the id either way.
    if (create) {
        PgResult ins(run(conn_, stmt_ms(),
                         "INSERT INTO kalvor.instrument (station, address, data_dir) VALUES "
                         "($1, $2, $3) ON CONFLICT DO NOTHING",
                         key));
        if (!ins.ok()) return failure("запись");
    }
    PgResult r(run(conn_, stmt_ms(),
                   "SELECT id FROM kalvor.instrument WHERE station = $1 AND address = $2 AND "
                   "data_dir = $3",
                   key));
    if (!r.ok()) return failure("чтение");
    // 0 comes only when create is false and the instrument was never written. Record and
    // calibration queries for instrument 0 then return no rows.
    return r.rows() == 1 ? r.integer(0, 0) : int64_t{0};
}

void PostgresHistory::add(const HistoryInstrument& inst, const HistoryRecord& r) {
    // Records are only queued in memory. Nothing reaches the server until flush, which last and
    // records call first.
    queue_.push_back({inst, r});
}

Status PostgresHistory::flush() {
    if (queue_.empty()) return {};
    std::vector<Queued> batch;
    // The queue is emptied before anything is sent, so it is empty on return whatever the outcome.
    batch.swap(queue_);
    PgResult begin(run(conn_, stmt_ms(), "BEGIN"));
    if (!begin.ok()) return failure("запись");
    auto fail = [&](const std::string& what) -> Status {
        Error e = failure(what);
        PgResult rb(run(conn_, stmt_ms(), "ROLLBACK"));
        return e;
    };
    // The id is looked up again only when the instrument differs from the record before, so a
    // batch A, A, B, A makes three lookups. id_of points into batch, which stays unchanged through
    // the loop.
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
        PgResult ins(run(conn_, stmt_ms(),
                         "INSERT INTO kalvor.record (instrument, minute, number, vals) VALUES "
                         "($1, $2, $3, $4) ON CONFLICT DO NOTHING",
                         {number(id), number(q.rec.minute), number(int64_t{q.rec.record}),
                          values_array(q.rec.values)}));
        // Any failure rolls back the whole batch, so either all its records are written or none
        // are.
        if (!ins.ok()) return fail("запись");
    }
    PgResult commit(run(conn_, stmt_ms(), "COMMIT"));
    if (!commit.ok()) return fail("запись");
    return {};
}

Result<std::optional<HistoryRecord>> PostgresHistory::last(const HistoryInstrument& inst) {
    // Queued records are flushed first, so the latest record is among those read.
    if (auto st = flush(); !st) return Error{st.error()};
    // With create false, an unknown instrument gets id 0 and so an empty answer, and no new row is
    // made.
    auto id = instrument_id(inst, false);
    if (!id) return Error{id.error()};
    PgResult r(run(conn_, stmt_ms(),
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
    // BETWEEN includes both ends: from 10 to 12 gives minutes 10, 11 and 12. A from above to gives
    // nothing.
    PgResult r(run(conn_, stmt_ms(),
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
    // -1 stands for no local id and is sent as NULL.
    return add_calibration(inst, e, -1);
}

Status PostgresHistory::add_calibration(const HistoryInstrument& inst, const CalibrationEntry& e,
                                        int64_t local_id) {
    auto id = instrument_id(inst, true);
    if (!id) return Error{id.error()};
    // NULL local ids never conflict in the unique key, so entries without one are inserted each
    // time; with one, a second send for the same instrument and local id is skipped. Coefficients
    // go as text, NaN as "NaN" rather than NULL. The insert runs on its own, outside any flush
    // transaction, and leaves the record queue alone.
    PgResult r(run(conn_, stmt_ms(),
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
    // This only reads calibrations, so the record queue is not flushed.
    auto id = instrument_id(inst, false);
    if (!id) return Error{id.error()};
    // The temporary string lives to the end of the whole statement, so its c_str stays valid
    // through run. Ordering by id after minute keeps entries of the same minute in the order their
    // ids were given.
    PgResult r(run(conn_, stmt_ms(),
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
    // Instruments are matched by address and data_dir across every station, not by this station's
    // id. The queue is not flushed first, so this program's queued records are absent until the
    // next flush. The station name comes fourth, after the columns read_record reads.
    PgResult r(run(conn_, stmt_ms(),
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
    // The station name follows the ten calibration columns, so it is read at column 10. Rows sort
    // by minute, then station name, then id.
    PgResult r(run(conn_, stmt_ms(),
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
