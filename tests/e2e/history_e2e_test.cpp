// SPDX-License-Identifier: GPL-3.0-or-later
// The history over the simulated instruments: every harvested record kept once, new-only
// harvests, a history that cannot be written, and a harvest killed half way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../common/history_files.h"
#include "cli_fixture.h"
#include "history/station_history.h"
#include "model/install_settings.h"

using cli_e2e::count_like;
using cli_e2e::has_like;
using cli_e2e::Running;
using cli_e2e::Sim;

namespace {
// Records of instrument 1 the history holds, counted from `kalvorctl history`.
int history_count(const Sim& sim, std::string* out = nullptr) {
    int rc = -1;
    const std::string text = sim.ctl("history --instrument 1", &rc);
    EXPECT_EQ(rc, 0);
    if (out) *out = text;
    return count_like(text, "\"record\":#");
}

std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

int file_lines(const std::string& path) {
    const std::string t = read_text(path);
    return static_cast<int>(std::count(t.begin(), t.end(), '\n'));
}

// The only day file in instrument 1's data folder.
std::string day_file(const Sim& sim) {
    for (const auto& e : std::filesystem::directory_iterator(sim.dir + "/data/pH1"))
        if (e.path().extension() == ".txt") return e.path().string();
    return {};
}

void signal_sim(const Sim& sim, int sig) {
    ::kill(sim.pid, sig);
    // The simulator takes the signal within its 10 ms step.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}
}  // namespace

TEST(HistoryE2E, NewRecordsOnlyAndEveryRecordOnce) {
    Sim sim("--archive-records 300");
    int rc = -1;
    for (int i = 0; i < 2; ++i) {
        std::string out = sim.ctl_both("archive --instrument 1", &rc);
        ASSERT_EQ(rc, 0) << out;
    }
    EXPECT_EQ(history_count(sim), 300);

    // The archive grows by 20: the stream starts at record 300, whose time the history holds.
    signal_sim(sim, SIGUSR1);
    std::string out = sim.ctl_both("archive --instrument 1 --new --trace new.trace", &rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_TRUE(has_like(out, "записей 21, помех #")) << out;
    const std::string trace = read_text(sim.dir + "/new.trace");
    EXPECT_TRUE(has_like(trace, "Чтение архива (0x40), запись 300")) << trace;
    EXPECT_FALSE(has_like(trace, "Чтение архива (0x40), запись 1\n")) << trace;
    EXPECT_EQ(file_lines(day_file(sim)), 21);
    std::string hist;
    EXPECT_EQ(history_count(sim, &hist), 320);
    EXPECT_TRUE(has_like(hist, "\"record\":320,")) << hist;

    // Erased and refilled with 50 later records: fewer than the newest number held, so the
    // read starts from record 1.
    signal_sim(sim, SIGUSR2);
    out = sim.ctl_both("archive --instrument 1 --new", &rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_TRUE(has_like(out, "записей 50, помех #")) << out;
    EXPECT_EQ(history_count(sim), 370);

    // Erased and refilled again: record 50 exists but with another time, so the stream that
    // began at 50 is stopped and the read starts again from 1.
    signal_sim(sim, SIGUSR2);
    out = sim.ctl_both("archive --all --new --trace again.trace", &rc);
    ASSERT_EQ(rc, 0) << out;
    const std::string again = read_text(sim.dir + "/again.trace");
    const auto at50 = again.find("прибор 1: Чтение архива (0x40), запись 50");
    ASSERT_NE(at50, std::string::npos) << again;
    EXPECT_NE(again.find("прибор 1: Чтение архива (0x40), запись 1\n", at50), std::string::npos);
    EXPECT_EQ(history_count(sim), 420);

    // A period of the history as the archive export's CSV: header and one row per record.
    out = sim.ctl_both("history --instrument 1 --csv period.csv", &rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_EQ(file_lines(sim.dir + "/period.csv"), 421);
    out = sim.ctl_both("history --instrument 1 --from 2026-13-01T00:00", &rc);
    EXPECT_EQ(rc, 2);
    EXPECT_TRUE(has_like(out, "--from ждёт дату ГГГГ-ММ-ДД или дату и время")) << out;

    // In the object's folder the files its Kalvr.cfg names are taken, as the station does;
    // elsewhere the options are asked for.
    out = cli_e2e::run("cd " + sim.dir + " && " + KALVORCTL_PATH + " history --instrument 1", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(count_like(out, "\"record\":#"), 420);
    std::filesystem::create_directory(sim.dir + "/elsewhere");
    out = cli_e2e::run_both(
        "cd " + sim.dir + "/elsewhere && " + KALVORCTL_PATH + " history --instrument 1", &rc);
    EXPECT_EQ(rc, 2);
    EXPECT_TRUE(has_like(out, "нужны --object ФАЙЛ.dt и --types ФАЙЛ.tp")) << out;
}

// A history that cannot be opened: the harvest tells it once and saves the day files, the
// history command refuses with the same reason, and neither makes a file anywhere.
TEST(HistoryE2E, AHistoryThatCannotBeWrittenIsToldOnceAndTheDayFileIsWritten) {
    enum class Made { nothing, folder, fifo, dangling_link };
    struct Case {
        const char* file;
        Made made;
        const char* told;          // by the harvest
        const char* history_told;  // by the history command
    };
    const Case cases[] = {
        {"no such folder/history.sqlite", Made::nothing, "не открыта", "файла истории нет"},
        {"data", Made::folder, "это каталог, не обычный файл", "это каталог, не обычный файл"},
        {"fifo", Made::fifo, "это канал (FIFO), не обычный файл",
         "это канал (FIFO), не обычный файл"},
        {"link.sqlite", Made::dangling_link, "это ссылка на несуществующий файл",
         "это ссылка на несуществующий файл"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Sim sim("--archive-records 30");
        std::filesystem::create_directories(sim.dir + "/data");
        const std::string at = sim.dir + "/" + c.file;
        if (c.made == Made::fifo) {
            ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
        }
        if (c.made == Made::dangling_link) {
            ASSERT_EQ(::symlink((sim.dir + "/elsewhere.sqlite").c_str(), at.c_str()), 0);
        }
        std::ofstream(sim.dir + "/kalvor.ini") << "[history]\nfile=" << c.file << "\n";
        int rc = -1;
        std::string out = sim.ctl_both("archive --all", &rc);
        EXPECT_EQ(rc, 0) << out;
        EXPECT_EQ(count_like(out, c.told), 1) << out;
        EXPECT_EQ(count_like(out, "записей 30, помех #, сохранён"), 4) << out;
        EXPECT_EQ(file_lines(day_file(sim)), 30);
        out = sim.ctl_both("history --instrument 1", &rc);
        EXPECT_EQ(rc, 1) << out;
        EXPECT_TRUE(has_like(out, c.history_told)) << out;
        EXPECT_FALSE(std::filesystem::exists(sim.dir + "/elsewhere.sqlite"));
        EXPECT_FALSE(std::filesystem::exists(sim.dir + "/no such folder"));
    }
}

// A history in a folder its user may not write (the station's WAL history, the station not
// running): named as read-only by the harvest, which still saves the day files, and by the
// history command. Run as the unprivileged user nobody (root writes any folder).
TEST(HistoryE2E, AHistoryInAReadOnlyFolderIsNamedSo) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody || nobody->pw_uid == 0)
        GTEST_SKIP() << "needs root to run kalvorctl as the unprivileged user nobody";
    if (std::system("setpriv --help >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no setpriv to run kalvorctl as another user";
    Sim sim("--archive-records 30");
    const std::string ro = sim.dir + "/ro";
    std::filesystem::create_directories(ro);
    std::ofstream(sim.dir + "/kalvor.ini") << "[history]\nfile=ro/history.sqlite\n";
    {
        kalvor::InstallSettings settings;
        settings.history_file = "ro/history.sqlite";
        auto made = kalvor::open_station_history(settings, sim.dir);
        ASSERT_TRUE(made.history) << made.error;
        made.history->add({1, "data/pH1/"}, kalvor::HistoryRecord{100, 1, {7.0f}});
    }
    // nobody reads everything, writes the object's folder and the line, but not ro/.
    ASSERT_EQ(::chmod(sim.dir.c_str(), 0777), 0);
    std::filesystem::create_directories(sim.dir + "/data");
    ASSERT_EQ(::chmod((sim.dir + "/data").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(std::filesystem::canonical(sim.link).c_str(), 0666), 0);
    ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
    auto as_nobody = [&](const std::string& args) {
        std::string cmd = sim.command(args);
        const auto at = cmd.find("exec ");
        cmd.insert(at + 5, "setpriv --reuid=" + std::to_string(nobody->pw_uid) +
                               " --regid=" + std::to_string(nobody->pw_gid) + " --clear-groups ");
        return cmd;
    };
    const std::string says = "каталог " + ro + " только для чтения";
    int rc = -1;
    std::string out = cli_e2e::run_both(as_nobody("archive --instrument 1"), &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(count_like(out, says), 1) << out;
    EXPECT_FALSE(has_like(out, "не файл истории")) << out;
    EXPECT_EQ(file_lines(day_file(sim)), 30);
    out = cli_e2e::run_both(as_nobody("history --instrument 1"), &rc);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_TRUE(has_like(out, says)) << out;
    EXPECT_FALSE(has_like(out, "не файл истории")) << out;
    ::chmod(ro.c_str(), 0755);
}

TEST(HistoryE2E, AHarvestKilledHalfWayLeavesWholeRecordsAndTheNextCompletesIt) {
    Sim sim("--archive-records 20000");
    Running harvest(sim.command("archive --instrument 1"));
    // Past the first batch of 1000 records, then the process dies at once.
    std::string line;
    bool past = false;
    while (!past && harvest.next_line(line)) {
        int n = 0;
        if (std::sscanf(line.c_str(), "прибор 1: принято %d", &n) == 1 && n >= 2500) past = true;
    }
    ASSERT_TRUE(past) << harvest.output();
    ::kill(harvest.pid(), SIGKILL);
    harvest.finish();

    std::string hist;
    const int kept = history_count(sim, &hist);
    EXPECT_GE(kept, 1000);
    EXPECT_LT(kept, 20000);
    // Every record kept is whole: its number and its four values.
    EXPECT_EQ(count_like(hist, "\"values\":[#.#,#.#,#.#,#.#]}"), kept) << hist.substr(0, 2000);

    int rc = -1;
    std::string out = sim.ctl_both("archive --instrument 1 --new", &rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_EQ(history_count(sim, &hist), 20000);
    EXPECT_TRUE(has_like(hist, "\"record\":1,"));
    EXPECT_TRUE(has_like(hist, "\"record\":20000,"));
}

namespace {
// What a file dialog showing a folder does to guess each file's type: opens it, reads its
// first bytes and closes it (a process's classic locks on a file go with any such close).
void browse(const std::string& dir) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char head[512];
        [[maybe_unused]] auto n = ::read(fd, head, sizeof head);
        ::close(fd);
    }
}

using kalvor::test::holds_current;
using kalvor::test::integrity;
}  // namespace

// This process is the station: it keeps its history open, its file dialogs read every file of
// the start folder, and it goes on writing calibrations and records while kalvorctl reads and
// harvests into the same history again and again.
TEST(HistoryE2E, TheStationKeepsItsLocksWhateverOpensTheFile) {
    Sim sim("--archive-records 120");
    kalvor::InstallSettings settings;
    auto station = kalvor::open_station_history(settings, sim.dir);
    ASSERT_TRUE(station.history) << station.error;
    const std::string path = sim.dir + "/history.sqlite";
    const kalvor::HistoryInstrument key{1, "data/pH1/"};
    int own_records = 0;
    for (int round = 1; round <= 6; ++round) {
        browse(sim.dir);
        kalvor::CalibrationEntry e;
        e.minute = 1000 + round;
        e.sensor = 1;
        e.host = "station";
        e.after.a0 = round;
        ASSERT_TRUE(station.history->add_calibration(key, e));
        for (int n = 1; n <= 10; ++n, ++own_records)
            station.history->add(key, kalvor::HistoryRecord{100 * round + n, n, {7.0f}});
        ASSERT_TRUE(station.history->flush());
        // Committed: what the station itself reads back is on the disk.
        ASSERT_EQ(station.history->calibrations(key)->size(), static_cast<std::size_t>(round));
        browse(sim.dir);
        int rc = -1;
        std::string out = sim.ctl_both("history --instrument 1 --calibrations", &rc);
        ASSERT_EQ(rc, 0) << out;
        EXPECT_EQ(count_like(out, "\"sensor\":1"), round) << out;
        out = sim.ctl_both("archive --instrument 1", &rc);
        ASSERT_EQ(rc, 0) << out;
        EXPECT_EQ(history_count(sim), 120 + own_records);
        // The station's log is the one on the disk: kalvorctl never took the file for unused.
        EXPECT_TRUE(holds_current(path + "-wal")) << "round " << round;
        EXPECT_TRUE(holds_current(path + "-shm")) << "round " << round;
    }
    EXPECT_EQ(integrity(path), "ok");
    station.history.reset();
    EXPECT_EQ(integrity(path), "ok");
}

namespace {
std::string sql_text(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    std::string r = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0)
                        ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0))
                        : "";
    sqlite3_finalize(s);
    return r;
}

std::string journal_mode(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::string r = sql_text(db, "PRAGMA journal_mode");
    sqlite3_close(db);
    return r;
}

using kalvor::test::locks_on;
}  // namespace

// SQLite keeps one lock state for all the connections of a process on one file and moves the
// lock through whichever connection's descriptor comes first or last. The history's locks are
// held by open file description, so the process's connections must still hold the file as
// one: a lock taken through one and let go through another is gone, one connection never
// waits on another's, and the last to close puts the log away. kalvorctl in another process
// harvests and reads meanwhile.
TEST(HistoryE2E, TheConnectionsOfOneProcessHoldTheFileAsOne) {
    Sim sim("--archive-records 40");
    const std::string path = sim.dir + "/history.sqlite";
    int rc = -1;
    std::string out = sim.ctl_both("archive --instrument 1", &rc);
    ASSERT_EQ(rc, 0) << out;
    // A copy restored with the sqlite3 shell keeps a rollback journal: there a connection's
    // lock comes and goes with each read.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sql_text(db, "PRAGMA journal_mode=DELETE"), "delete");
        sqlite3_close(db);
    }
    {
        // Opened first, it sets how this process locks SQLite's files; two more connections
        // read with overlapping statements: the first begins, the second begins, the first
        // ends (the lock stays, the second still reads), the second ends.
        auto reader = kalvor::open_station_history(kalvor::InstallSettings{}, sim.dir, {}, true);
        ASSERT_TRUE(reader.history) << reader.error;
        sqlite3 *a = nullptr, *b = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &a), SQLITE_OK);
        ASSERT_EQ(sqlite3_open(path.c_str(), &b), SQLITE_OK);
        sqlite3_stmt *sa = nullptr, *sb = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(a, "SELECT minute FROM record", -1, &sa, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_prepare_v2(b, "SELECT minute FROM record", -1, &sb, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(sa), SQLITE_ROW);
        ASSERT_EQ(sqlite3_step(sb), SQLITE_ROW);
        EXPECT_EQ(locks_on(path), 1);
        sqlite3_reset(sa);
        EXPECT_EQ(locks_on(path), 1);
        sqlite3_reset(sb);
        sqlite3_finalize(sa);
        sqlite3_finalize(sb);
        // Nobody reads: nothing holds the file.
        EXPECT_EQ(locks_on(path), 0);
        EXPECT_EQ(sqlite3_exec(b, "BEGIN EXCLUSIVE; COMMIT", nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(b);
        // Another process may take the file to itself (its writer puts the file in WAL mode).
        out = sim.ctl_both("archive --instrument 1", &rc);
        EXPECT_EQ(rc, 0) << out;
        EXPECT_FALSE(has_like(out, "не открыта")) << out;
        EXPECT_EQ(journal_mode(path), "wal");
        sqlite3_close(a);
        sqlite3_close(b);
    }
    // The station (its writer thread's connection and its reads' one) and, opened after it, a
    // reader of the same process, as a report would be.
    auto station = kalvor::open_station_history(kalvor::InstallSettings{}, sim.dir);
    ASSERT_TRUE(station.history) << station.error;
    auto report = kalvor::open_station_history(kalvor::InstallSettings{}, sim.dir, {}, true);
    ASSERT_TRUE(report.history) << report.error;
    const kalvor::HistoryInstrument key{1, "data/pH1/"};
    for (int round = 1; round <= 3; ++round) {
        kalvor::CalibrationEntry e;
        e.minute = 1000 + round;
        e.sensor = 1;
        e.host = "station";
        ASSERT_TRUE(station.history->add_calibration(key, e));
        for (int n = 1; n <= 10; ++n)
            station.history->add(key, kalvor::HistoryRecord{100 * round + n, n, {7.0f}});
        ASSERT_TRUE(station.history->flush());
        ASSERT_EQ(report.history->calibrations(key)->size(), static_cast<std::size_t>(round));
        EXPECT_EQ(history_count(sim), 40 + 10 * round);
        EXPECT_TRUE(holds_current(path + "-wal")) << "round " << round;
    }
    // The station closes first; the reader still holds the file, and kalvorctl leaves its log.
    station.history.reset();
    EXPECT_EQ(history_count(sim), 70);
    EXPECT_TRUE(holds_current(path + "-wal"));
    EXPECT_EQ(report.history->records(key, 0, 10000)->size(), 30u);
    // The last to close puts the log away and leaves no lock behind.
    report.history.reset();
    EXPECT_EQ(locks_on(path), 0);
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    EXPECT_EQ(integrity(path), "ok");
}

// Another program holds the history's write lock for a while during a harvest of 3000
// records: the records wait and go in when it lets go, and the line goes on meanwhile.
TEST(HistoryE2E, ARefusedBatchWaitsAndTheLineGoesOn) {
    Sim sim("--archive-records 3000");
    const std::string path = sim.dir + "/history.sqlite";
    { auto made = kalvor::open_station_history(kalvor::InstallSettings{}, sim.dir); }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    bool held = true;
    using Clock = std::chrono::steady_clock;
    Running harvest(sim.command("archive --instrument 1"));
    std::string line;
    auto last = Clock::now();
    double longest_s = 0;
    int received = 0;
    while (harvest.next_line(line)) {
        // kalvorctl has told that the records wait: the lock is let go, and they are written
        // before it ends.
        if (held && line.find("будут записаны") != std::string::npos) {
            ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
            held = false;
        }
        int n = 0;
        if (std::sscanf(line.c_str(), "прибор 1: принято %d", &n) != 1) continue;
        const auto now = Clock::now();
        if (received > 0)
            longest_s = std::max(longest_s, std::chrono::duration<double>(now - last).count());
        last = now;
        received = n;
    }
    if (held) sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(harvest.finish(), 0) << harvest.output();
    EXPECT_EQ(received, 3000) << harvest.output();
    EXPECT_TRUE(has_like(harvest.output(), "будут записаны")) << harvest.output();
    EXPECT_TRUE(has_like(harvest.output(), "ожидавшие записи записаны")) << harvest.output();
    EXPECT_EQ(history_count(sim), 3000);
    // Before, each refused batch held the line for the file's busy wait (5 s): now the line
    // never waits on the file (50 records take a fraction of a second here).
    EXPECT_LT(longest_s, 2.5) << harvest.output();
}

// A server url that cannot be used, whatever is wrong with it, never shows its password in
// anything any command prints.
TEST(HistoryE2E, NoCommandShowsThePasswordOfABadUrl) {
    Sim sim("--archive-records 5");
    const char* const urls[] = {
        "postgresql://kalvor:SECRET@[::1/plant",
        "postgresql://kalvor:SECRET@[]/plant",
        "postgresql://kalvor:SEC%zzRET@localhost/plant",
        "postgresql://kalvor:SEC%52ET@[::1/plant",
        "postgresql://kalvor:SECRET/plant",
        "postgresql://kalvor:SE/CRET@127.0.0.1:1/plant",
        "postgresql://kalvor@127.0.0.1:1/plant?password=SECRET&sslmode=%zz",
        "postgresql://kalvor@127.0.0.1:1/plant?password=SECRET",
        "host=127.0.0.1 port=1 password=SECRET sslmode=bogus",
        "host=127.0.0.1 port=1 password=SECRET dbname='plant",
    };
    const char* const commands[] = {"archive --instrument 1", "history --instrument 1",
                                    "history --instrument 1 --calibrations",
                                    "history --instrument 1 --station other",
                                    "report --instrument 1 --from 2026-01-01 --to 2026-01-31 "
                                    "--out r.pdf"};
    for (const char* url : urls) {
        std::ofstream(sim.dir + "/kalvor.ini")
            << "[history]\nurl=" << url << "\nconnect_timeout=2\n";
        for (const char* cmd : commands) {
            int rc = -1;
            const std::string out = sim.ctl_both(cmd, &rc);
            EXPECT_EQ(out.find("SECRET"), std::string::npos) << url << " | " << cmd << "\n" << out;
            EXPECT_EQ(out.find("SEC%"), std::string::npos) << url << " | " << cmd << "\n" << out;
            EXPECT_EQ(out.find("CRET"), std::string::npos) << url << " | " << cmd << "\n" << out;
        }
    }
}

// What the commands make of odd stored bytes and odd periods: a host name that is not UTF-8
// is replaced in valid JSON, a reversed period is wrong usage in history and report alike,
// and reading a history that is not there makes none.
TEST(HistoryE2E, OddBytesAndPeriodsAreToldNotFatal) {
    Sim sim("--archive-records 5");
    int rc = -1;
    std::string out = sim.ctl_both("history --instrument 1", &rc);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_TRUE(has_like(out, "файла истории нет")) << out;
    EXPECT_FALSE(std::filesystem::exists(sim.dir + "/history.sqlite"));
    {
        auto h = kalvor::open_station_history(kalvor::InstallSettings{}, sim.dir);
        ASSERT_TRUE(h.history) << h.error;
        kalvor::CalibrationEntry e;
        e.minute = 1000;
        e.sensor = 1;
        e.host = "f\xff\xfeo";
        ASSERT_TRUE(h.history->add_calibration({1, "data/pH1/"}, e));
    }
    out = sim.ctl("history --instrument 1 --calibrations", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_TRUE(has_like(out, "\"host\":\"f\xEF\xBF\xBD\xEF\xBF\xBDo\"")) << out;
    for (const char* cmd :
         {"history --instrument 1 --from 2026-03-02 --to 2026-03-01",
          "report --instrument 1 --from 2026-03-02 --to 2026-03-01 --out r.pdf"}) {
        out = sim.ctl_both(cmd, &rc);
        EXPECT_EQ(rc, 2) << cmd << "\n" << out;
        EXPECT_TRUE(has_like(out, "конец периода (--to) раньше начала (--from)")) << out;
    }
}
