// SPDX-License-Identifier: GPL-3.0-or-later
// Stations keeping one history on a plant's PostgreSQL server, started here from Debian's
// server programs in a scratch folder: two stations into one database, a server that goes
// away in the middle of a harvest, a login the server refuses, and the same `kalvorctl
// history` from the station's file and from the server.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "history/sqlite_history.h"

using cli_e2e::count_like;
using cli_e2e::has_like;
using cli_e2e::run;
using cli_e2e::run_both;
using cli_e2e::Running;
using cli_e2e::Sim;

namespace {
namespace fs = std::filesystem;

const char* const kPassword = "Plant-Secret-7";

// The folder of initdb and pg_ctl: on the PATH, or Debian's versioned folder.
std::string server_bin_dir() {
    int rc = -1;
    std::string p = run("command -v initdb", &rc);
    if (rc == 0 && !p.empty()) return fs::path(p.substr(0, p.find('\n'))).parent_path().string();
    std::string best;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec))
        if (fs::exists(e.path() / "bin/initdb") && e.path().string() > best)
            best = e.path().string();
    return best.empty() ? best : best + "/bin";
}

int free_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// A PostgreSQL server of its own in a scratch folder, on a free port of the loopback, with a
// superuser "kalvor" whose password is kPassword and a database "plant". The server refuses
// to run as root: then it runs as an unprivileged user.
class PgServer {
  public:
    PgServer() {
        bin_ = server_bin_dir();
        if (bin_.empty()) return;
        char tmpl[] = "/tmp/kalvor-pg-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        port_ = free_port();
        if (::geteuid() == 0) {
            const passwd* pw = ::getpwnam("postgres");
            if (!pw) pw = ::getpwnam("nobody");
            as_ = std::string("runuser -u ") + pw->pw_name + " -- ";
            ::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid);
        }
        std::ofstream(dir_ + "/pw") << kPassword << "\n";
        ::chmod((dir_ + "/pw").c_str(), 0644);
        int rc = -1;
        log_ = run_both(server(bin_ + "/initdb -D " + dir_ + "/data -U kalvor --pwfile=" + dir_ +
                               "/pw --auth=scram-sha-256 -E UTF8 --locale=C --no-sync"),
                        &rc);
        if (rc != 0) return;
        if (!start()) return;
        psql("postgres", "CREATE DATABASE plant", &rc);
        ready_ = rc == 0;
    }
    ~PgServer() {
        if (bin_.empty()) return;
        int rc = -1;
        run_both(server(bin_ + "/pg_ctl -D " + dir_ + "/data -m immediate -w stop"), &rc);
        fs::remove_all(dir_);
    }
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    bool missing() const { return bin_.empty(); }
    bool ready() const { return ready_; }
    const std::string& log() const { return log_; }
    int port() const { return port_; }

    // pg_ctl waits until the server takes connections (or gives up after its bound).
    bool start() {
        int rc = -1;
        log_ += run_both(server(bin_ + "/pg_ctl -D " + dir_ + "/data -l " + dir_ +
                                "/server.log -w -t 300 -o \"-p " + std::to_string(port_) +
                                " -h 127.0.0.1 -k " + dir_ + " -c fsync=off\" start"),
                         &rc);
        return rc == 0;
    }
    bool stop() {
        int rc = -1;
        log_ += run_both(server(bin_ + "/pg_ctl -D " + dir_ + "/data -m fast -w -t 300 stop"), &rc);
        return rc == 0;
    }
    // One query's rows, fields separated by '|'.
    std::string psql(const std::string& db, const std::string& sql, int* rc) const {
        return run("PGPASSWORD=" + std::string(kPassword) + " psql -XAtq -h 127.0.0.1 -p " +
                       std::to_string(port_) + " -U kalvor -d " + db + " -c \"" + sql + "\"",
                   rc);
    }
    std::string query(const std::string& sql) const {
        int rc = -1;
        std::string out = psql("plant", sql, &rc);
        EXPECT_EQ(rc, 0) << sql;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

  private:
    // A command of the server's programs, run in its folder as the server's user.
    std::string server(const std::string& cmd) const { return "cd " + dir_ + " && " + as_ + cmd; }

    std::string bin_, dir_, as_, log_;
    int port_ = 0;
    bool ready_ = false;
};

#define NEED_SERVER(pg)                                                           \
    do {                                                                          \
        if ((pg).missing()) GTEST_SKIP() << "PostgreSQL server programs missing"; \
        ASSERT_TRUE((pg).ready()) << (pg).log();                                  \
    } while (0)

// Points a station at the server as station `name`, its password in a private file.
void use_server(const Sim& sim, const PgServer& pg, const std::string& name,
                const std::string& password = kPassword, mode_t mode = 0600) {
    const std::string pw = sim.dir + "/history.pw";
    std::ofstream(pw) << password << "\n";
    ::chmod(pw.c_str(), mode);
    std::ofstream(sim.dir + "/kalvor.ini")
        << "[history]\nurl=postgresql://kalvor@127.0.0.1:" << pg.port()
        << "/plant\npassword_file=" << pw << "\nstation=" << name << "\n";
}

// The file only, as station `name`.
void use_file(const Sim& sim, const std::string& name) {
    std::ofstream(sim.dir + "/kalvor.ini") << "[history]\nstation=" << name << "\n";
}

// Records of a station on the server, and how many distinct (instrument, time) they are.
std::string server_counts(const PgServer& pg, const std::string& station) {
    return pg.query(
        "SELECT count(*), count(DISTINCT (r.instrument, r.minute)) FROM kalvor.record r JOIN "
        "kalvor.instrument i ON i.id = r.instrument JOIN kalvor.station s ON s.id = i.station "
        "WHERE s.name = '" +
        station + "'");
}

int day_file_lines(const Sim& sim, int inst) {
    int lines = 0;
    for (const auto& e : fs::directory_iterator(sim.dir + "/data/pH" + std::to_string(inst)))
        if (e.path().extension() == ".txt") {
            std::ifstream f(e.path());
            std::string l;
            while (std::getline(f, l)) ++lines;
        }
    return lines;
}
}  // namespace

TEST(HistoryServerE2E, TwoStationsHarvestIntoOneDatabaseEachRecordOnce) {
    PgServer pg;
    NEED_SERVER(pg);
    Sim a("--archive-records 300"), b("--archive-records 200");
    use_server(a, pg, "north");
    use_server(b, pg, "south");
    int rc = -1;
    for (int i = 0; i < 2; ++i) {
        for (const Sim* s : {&a, &b}) {
            std::string out = s->ctl_both("archive --all", &rc);
            ASSERT_EQ(rc, 0) << out;
            EXPECT_FALSE(has_like(out, "Сервер истории")) << out;
        }
    }
    // Four instruments each; a repeated harvest adds nothing.
    EXPECT_EQ(server_counts(pg, "north"), "1200|1200");
    EXPECT_EQ(server_counts(pg, "south"), "800|800");

    // Read from either station: all stations, each line naming its own; or one station.
    std::string all = a.ctl("history --instrument 1", &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(count_like(all, "\"station\":\"north\""), 300);
    EXPECT_EQ(count_like(all, "\"station\":\"south\""), 200);
    std::string south = a.ctl("history --instrument 1 --station south", &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(count_like(south, "\"record\":#"), 200);
    EXPECT_EQ(south, b.ctl("history --instrument 1 --station south", &rc));
    std::string none = a.ctl_both("history --instrument 1 --station west", &rc);
    EXPECT_EQ(rc, 0) << none;
    EXPECT_TRUE(has_like(none, "записей 0")) << none;
}

TEST(HistoryServerE2E, TheSameHistoryFromTheFileAndFromTheServer) {
    PgServer pg;
    NEED_SERVER(pg);
    // Harvested with the file alone; the server joins later and receives all of it.
    Sim sim("--archive-records 120");
    use_file(sim, "north");
    int rc = -1;
    std::string out = sim.ctl_both("archive --all", &rc);
    ASSERT_EQ(rc, 0) << out;
    const std::string from_file = sim.ctl("history --instrument 2 --station north", &rc);
    ASSERT_EQ(rc, 0);
    const std::string period =
        sim.ctl("history --instrument 2 --from 2000-01-01T00:00 --to 2099-12-31T23:59", &rc);
    EXPECT_EQ(from_file, period);
    EXPECT_EQ(count_like(from_file, "\"record\":#"), 120);
    std::string other = sim.ctl_both("history --instrument 2 --station south", &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(has_like(other, "файл истории хранит записи одной станции, north")) << other;

    use_server(sim, pg, "north");
    EXPECT_EQ(sim.ctl("history --instrument 2 --station north", &rc), from_file);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(server_counts(pg, "north"), "480|480");
    sim.ctl_both("history --instrument 2 --station north --csv server.csv", &rc);
    ASSERT_EQ(rc, 0);
    use_file(sim, "north");
    sim.ctl_both("history --instrument 2 --csv file.csv", &rc);
    ASSERT_EQ(rc, 0);
    int diff = -1;
    run("cmp " + sim.dir + "/server.csv " + sim.dir + "/file.csv", &diff);
    EXPECT_EQ(diff, 0);
}

namespace {
// Runs statements on a station's history file as another program would.
void sqlite_exec(const std::string& path, const std::string& sql, std::string* first = nullptr) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    auto keep = [](void* out, int, char** values, char**) {
        if (out && values[0]) *static_cast<std::string*>(out) = values[0];
        return 0;
    };
    char* msg = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), keep, first, &msg), SQLITE_OK) << (msg ? msg : "");
    sqlite3_free(msg);
    sqlite3_close(db);
}

// Records the station's file keeps for the server, not sent yet.
std::string waiting_in_file(const Sim& sim) {
    std::string waiting;
    sqlite_exec(sim.dir + "/history.sqlite", "SELECT count(*) FROM server_outbox", &waiting);
    return waiting;
}
}  // namespace

namespace {
// Overwrites a page of the records' table in the middle of its leaves, as a disk that lost a
// block would: reads of the table stop there with SQLite's "malformed".
void damage_record_page(const std::string& path) {
    std::string size, pages;
    sqlite_exec(path, "PRAGMA page_size", &size);
    sqlite_exec(path,
                "SELECT group_concat(pageno, ' ') FROM (SELECT pageno FROM dbstat WHERE name = "
                "'record' AND pagetype = 'leaf' ORDER BY path)",
                &pages);
    std::istringstream in(pages);
    std::vector<long> leaves;
    for (long p; in >> p;) leaves.push_back(p);
    ASSERT_GE(leaves.size(), 3u) << pages;
    const long page = leaves[leaves.size() / 2];
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((page - 1) * std::stol(size));
    f << std::string(static_cast<std::size_t>(std::stol(size)), '\xff');
}
}  // namespace

// kalvorctl history sends what the station's file keeps for the server before it reads there,
// in one attempt: what that attempt leaves waiting is told with its reason and stays in the
// file. A queue the file cannot read to its end (a damaged page) is such a failure, not the
// queue's end, and once the file is whole again everything goes.
TEST(HistoryServerE2E, WhatTheHistoryCommandCouldNotSendIsToldAndWaits) {
    PgServer pg;
    NEED_SERVER(pg);
    Sim sim("--archive-records 400");
    use_file(sim, "north");
    int rc = -1;
    std::string out = sim.ctl_both("archive --instrument 1", &rc);
    ASSERT_EQ(rc, 0) << out;
    use_server(sim, pg, "north");
    const std::string path = sim.dir + "/history.sqlite";

    ASSERT_TRUE(pg.stop()) << pg.log();
    out = sim.ctl_both("history --instrument 1 --station north", &rc);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("ждущие отправки на сервер истории, не отправлены: Сервер истории "
                       "postgresql://kalvor@127.0.0.1:" +
                       std::to_string(pg.port()) + "/plant: связи нет"),
              std::string::npos)
        << out;
    EXPECT_TRUE(has_like(out, "Ждут отправки 400 (записи и калибровки в ")) << out;
    EXPECT_EQ(waiting_in_file(sim), "400");
    ASSERT_TRUE(pg.start()) << pg.log();

    sqlite_exec(path, "PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_TRUE(fs::copy_file(path, path + ".whole"));
    damage_record_page(path);
    out = sim.ctl_both("history --instrument 1 --station north", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_TRUE(has_like(out,
                         "очередь для сервера: database disk image is malformed. Ждут "
                         "отправки 400 "))
        << out;
    EXPECT_EQ(waiting_in_file(sim), "400");
    EXPECT_EQ(server_counts(pg, "north"), "0|0");

    fs::remove(path + "-wal");
    fs::remove(path + "-shm");
    fs::rename(path + ".whole", path);
    out = sim.ctl_both("history --instrument 1 --station north", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_FALSE(has_like(out, "отправ")) << out;
    EXPECT_EQ(count_like(out, "\"record\":#"), 400);
    EXPECT_EQ(waiting_in_file(sim), "0");
    EXPECT_EQ(server_counts(pg, "north"), "400|400");
}

TEST(HistoryServerE2E, AServerStoppedAndStartedAgainGetsEveryRecordOnce) {
    PgServer pg;
    NEED_SERVER(pg);
    Sim sim("--archive-records 20000");
    use_server(sim, pg, "north");

    // Stopped in the middle of a long harvest; started again once the harvest has told that
    // the server is away (or, on a machine where the harvest ended first, after it).
    Running harvest(sim.command("archive --instrument 1"));
    std::string line;
    bool started = false;
    while (!started && harvest.next_line(line)) {
        int n = 0;
        started = std::sscanf(line.c_str(), "прибор 1: принято %d", &n) == 1 && n >= 1500;
    }
    ASSERT_TRUE(started) << harvest.output();
    ASSERT_TRUE(pg.stop()) << pg.log();
    harvest.wait_for("связи нет");
    ASSERT_TRUE(pg.start()) << pg.log();
    EXPECT_EQ(harvest.finish(), 0) << harvest.output();
    EXPECT_LE(count_like(harvest.output(), "связи нет"), 1) << harvest.output();
    EXPECT_EQ(day_file_lines(sim, 1), 20000);
    // What the harvest could not send goes with the next run of the station at the latest.
    int rc = -1;
    std::string hist = sim.ctl_both("history --instrument 1 --station north", &rc);
    ASSERT_EQ(rc, 0) << hist;
    // Whatever the server misses still waits in the file (nothing lost), or was sent.
    EXPECT_EQ(waiting_in_file(sim), "0") << harvest.output();
    EXPECT_EQ(count_like(hist, "\"record\":#"), 20000) << harvest.output();
    EXPECT_EQ(server_counts(pg, "north"), "20000|20000");

    // Down for a whole harvest: told once, the day file is written, and the records go to the
    // server with the next harvest once it answers.
    ASSERT_TRUE(pg.stop()) << pg.log();
    std::string out = sim.ctl_both("archive --instrument 3", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(count_like(out, "Сервер истории"), 1) << out;
    EXPECT_EQ(count_like(out, "связи нет"), 1) << out;
    EXPECT_TRUE(has_like(out, "записей 20000, помех #, сохранён")) << out;
    EXPECT_EQ(day_file_lines(sim, 3), 20000);
    ASSERT_TRUE(pg.start()) << pg.log();
    out = sim.ctl_both("archive --instrument 3 --new", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_FALSE(has_like(out, "Сервер истории")) << out;
    EXPECT_EQ(server_counts(pg, "north"), "40000|40000");
}

TEST(HistoryServerE2E, ALoginTheServerRefusesIsToldOnceAndTheHarvestGoesOn) {
    PgServer pg;
    NEED_SERVER(pg);
    struct Case {
        const char* password;
        mode_t mode;
        const char* told;
    };
    const Case cases[] = {{"wrong-password", 0600, "связи нет"},
                          {kPassword, 0640, "доступен не только владельцу"}};
    for (const Case& c : cases) {
        Sim sim("--archive-records 40");
        use_server(sim, pg, "north", c.password, c.mode);
        int rc = -1;
        std::string out = sim.ctl_both("archive --all", &rc);
        EXPECT_EQ(rc, 0) << out;
        EXPECT_EQ(count_like(out, c.told), 1) << out;
        EXPECT_EQ(count_like(out, "записей 40, помех #, сохранён"), 4) << out;
        EXPECT_FALSE(has_like(out, c.password)) << out;
        EXPECT_EQ(day_file_lines(sim, 1), 40);
        // Set right, the station sends what it kept.
        use_server(sim, pg, "north");
        std::string hist = sim.ctl("history --instrument 1 --station north", &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(count_like(hist, "\"record\":#"), 40);
        pg.query("TRUNCATE kalvor.record, kalvor.calibration, kalvor.instrument, kalvor.station");
    }
}

TEST(HistoryServerE2E, CalibrationsGoToTheServerAndAResendIsKeptOnce) {
    PgServer pg;
    NEED_SERVER(pg);
    Sim sim("--archive-records 10");
    use_file(sim, "north");
    int rc = -1;
    std::string out = sim.ctl_both("archive --instrument 1", &rc);
    ASSERT_EQ(rc, 0) << out;
    // Two coefficient transfers to instrument 1, written to the file as the station does.
    const std::string file = sim.dir + "/history.sqlite";
    std::string data_dir;
    sqlite_exec(file, "SELECT data_dir FROM instrument WHERE address = 1", &data_dir);
    ASSERT_FALSE(data_dir.empty());
    {
        auto h = kalvor::SqliteHistory::open(file);
        ASSERT_TRUE(h) << h.error();
        kalvor::CalibrationEntry e{14000000,
                                   1,
                                   {{4.01, 812}, {6.86, 1650}, {9.18, 2401}},
                                   {0.5, 58.1, 0.0},
                                   {0.25, 59.16, 1.5},
                                   "north-pc"};
        ASSERT_TRUE((*h)->add_calibration({1, data_dir}, e));
        e.minute += 60;
        e.sensor = 2;
        ASSERT_TRUE((*h)->add_calibration({1, data_dir}, e));
    }
    const std::string from_file = sim.ctl("history --calibrations --instrument 1", &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(count_like(from_file, "\"sensor\":#"), 2) << from_file;

    use_server(sim, pg, "north");
    EXPECT_EQ(sim.ctl("history --calibrations --instrument 1 --station north", &rc), from_file);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(pg.query("SELECT count(*) FROM kalvor.calibration"), "2");
    EXPECT_EQ(server_counts(pg, "north"), "10|10");

    // Stopped after the server took them and before the file let them go: they are sent again
    // and the server keeps one copy.
    sqlite_exec(file,
                "INSERT INTO server_outbox SELECT instrument, minute FROM record; "
                "INSERT INTO server_outbox_calibration SELECT id FROM calibration");
    EXPECT_EQ(sim.ctl("history --calibrations --instrument 1 --station north", &rc), from_file);
    EXPECT_EQ(pg.query("SELECT count(*) FROM kalvor.calibration"), "2");
    EXPECT_EQ(server_counts(pg, "north"), "10|10");
    std::string waiting;
    sqlite_exec(file,
                "SELECT (SELECT count(*) FROM server_outbox) + "
                "(SELECT count(*) FROM server_outbox_calibration)",
                &waiting);
    EXPECT_EQ(waiting, "0");
}

namespace {
// The seconds a command takes, with its output.
std::string timed(const Sim& sim, const std::string& args, int* rc, double* seconds) {
    const auto t0 = std::chrono::steady_clock::now();
    std::string out = sim.ctl_both(args, rc);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return out;
}

}  // namespace

// Another session holds the lock a station takes to bring the schema up to date: the harvest
// ends within the lock time-out (twice: the first round and the last), told, the records wait
// in the file and go to the server once the lock is let go.
TEST(HistoryServerE2E, ALockHeldByAnotherSessionIsWaitedForAtMostItsTimeOut) {
    PgServer pg;
    NEED_SERVER(pg);
    Sim sim("--archive-records 40");
    use_server(sim, pg, "north");
    std::ofstream(sim.dir + "/kalvor.ini", std::ios::app) << "lock_timeout=2\n";
    Running holder("exec env PGPASSWORD=" + std::string(kPassword) +
                   " psql -XAtq -h 127.0.0.1 -p " + std::to_string(pg.port()) +
                   " -U kalvor -d plant -c 'SELECT pg_advisory_lock(7305428461)' -c "
                   "'SELECT pg_sleep(120)'");
    // The other session has the lock once the server lists it.
    for (int i = 0; i < 100 && pg.query("SELECT count(*) FROM pg_locks WHERE locktype = "
                                        "'advisory' AND granted") != "1";
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int rc = -1;
    double s = 0;
    std::string out = timed(sim, "archive --instrument 1", &rc, &s);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_TRUE(has_like(out, "lock timeout")) << out;
    EXPECT_TRUE(has_like(out, "записей 40, помех #, сохранён")) << out;
    // Two rounds of at most 2 s each, and the line's own work (about a second here).
    EXPECT_LT(s, 15) << out;
    EXPECT_EQ(waiting_in_file(sim), "40");
    ::kill(holder.pid(), SIGKILL);
    holder.finish();
    // The server notices a client gone only when it next talks to it: its session ends here.
    pg.query(
        "SELECT count(pg_terminate_backend(pid)) FROM pg_locks WHERE locktype = 'advisory' "
        "AND pid <> pg_backend_pid()");
    out = sim.ctl_both("history --instrument 1 --station north", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(count_like(out, "\"record\":#"), 40) << out;
    EXPECT_EQ(waiting_in_file(sim), "0");
}

// A server that takes the connection and never says a word: told within the connect time-out,
// the harvest done and its records kept in the file, sent when a server answers.
TEST(HistoryServerE2E, AServerThatNeverAnswersCostsAtMostItsTimeOut) {
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(silent, 16), 0);
    socklen_t len = sizeof a;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
    Sim sim("--archive-records 40");
    std::ofstream(sim.dir + "/kalvor.ini")
        << "[history]\nurl=postgresql://kalvor@127.0.0.1:" << ntohs(a.sin_port)
        << "/plant\nstation=north\nconnect_timeout=2\n";
    int rc = -1;
    double s = 0;
    std::string out = timed(sim, "archive --instrument 1", &rc, &s);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(count_like(out, "сервер не ответил за 2 с"), 1) << out;
    EXPECT_TRUE(has_like(out, "записей 40, помех #, сохранён")) << out;
    EXPECT_LT(s, 15) << out;
    EXPECT_EQ(waiting_in_file(sim), "40");
    out = timed(sim, "history --instrument 1", &rc, &s);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_TRUE(has_like(out, "сервер не ответил за 2 с")) << out;
    EXPECT_LT(s, 10) << out;
    ::close(silent);

    PgServer pg;
    if (pg.missing()) return;
    ASSERT_TRUE(pg.ready()) << pg.log();
    use_server(sim, pg, "north");
    out = sim.ctl_both("history --instrument 1 --station north", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(count_like(out, "\"record\":#"), 40) << out;
}
