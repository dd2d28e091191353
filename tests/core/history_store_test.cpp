// SPDX-License-Identifier: GPL-3.0-or-later
// The history file: records kept once, the newest record, periods, calibration entries, the
// schema's version, files that are not a history, and the [history] settings.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "history/sqlite_history.h"
#include "history/station_history.h"
#include "model/install_settings.h"
#include "test_util.h"

using namespace kalvor;

namespace {
const HistoryInstrument kPh1{1, "c:\\Kalvor\\data\\pH1\\"};
const HistoryInstrument kOtherObject{1, "data/other/"};

HistoryRecord rec(int64_t minute, int number) {
    return HistoryRecord{minute, number, {7.0f + 0.01f * number, 20.5f}};
}

// A statement's single integer answer, read with SQLite directly.
int64_t scalar(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    int64_t v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return v;
}
}  // namespace

TEST(HistoryStore, KeepsEachRecordOnceAndTellsTheNewest) {
    testutil::TempDir dir;
    const std::string path = dir.file("history.sqlite");
    {
        auto h = SqliteHistory::open(path);
        ASSERT_TRUE(h) << h.error();
        auto none = (*h)->last(kPh1);
        ASSERT_TRUE(none);
        EXPECT_FALSE(*none);
        // 2500 records pass the batch bound twice; the same records again add nothing.
        for (int pass = 0; pass < 2; ++pass)
            for (int n = 1; n <= 2500; ++n) (*h)->add(kPh1, rec(1000 + 10 * n, n));
        ASSERT_TRUE((*h)->flush());
        // Another object's instrument 1 is another instrument.
        (*h)->add(kOtherObject, rec(5, 1));
        // An erased and refilled archive: record numbers again from 1, later times.
        for (int n = 1; n <= 3; ++n) (*h)->add(kPh1, rec(100000 + 10 * n, n));
    }
    auto h = SqliteHistory::open(path);
    ASSERT_TRUE(h) << h.error();
    auto all = (*h)->records(kPh1, INT64_MIN / 2, INT64_MAX / 2);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2503u);
    EXPECT_EQ(all->front(), rec(1010, 1));
    auto last = (*h)->last(kPh1);
    ASSERT_TRUE(last && *last);
    EXPECT_EQ(**last, rec(100030, 3));
    // A period takes its bounds.
    auto period = (*h)->records(kPh1, 1100, 1200);
    ASSERT_TRUE(period);
    ASSERT_EQ(period->size(), 11u);
    EXPECT_EQ(period->front().record, 10);
    EXPECT_EQ(period->back().record, 20);
    EXPECT_EQ((*h)->records(kOtherObject, 0, 10)->size(), 1u);
    EXPECT_EQ(scalar(path, "PRAGMA user_version"), SqliteHistory::kSchemaVersion);
}

TEST(HistoryStore, CalibrationEntriesComeBackInOrder) {
    testutil::TempDir dir;
    auto h = SqliteHistory::open(dir.file("h.sqlite"));
    ASSERT_TRUE(h);
    CalibrationEntry e;
    e.minute = 500;
    e.sensor = 2;
    e.points = {{4.01, 1234}, {6.86, -210.5}, {9.18, 3000}};
    e.before = {0.5, 59.16, 0};
    e.after = {0.25, 58.9, 1.5};
    e.host = "station-3";
    CalibrationEntry later = e;
    later.minute = 900;
    later.points = {};
    ASSERT_TRUE((*h)->add_calibration(kPh1, later));
    ASSERT_TRUE((*h)->add_calibration(kPh1, e));
    auto got = (*h)->calibrations(kPh1);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[0], e);
    EXPECT_EQ((*got)[1], later);
    EXPECT_TRUE((*h)->calibrations(kOtherObject)->empty());
}

TEST(HistoryStore, RefusesWhatIsNotItsHistory) {
    testutil::TempDir dir;
    const std::string notes = "not a database, just text that is long enough...\n";
    std::ofstream(dir.file("notes.txt")) << notes;
    ::mkfifo(dir.file("fifo").c_str(), 0600);
    ASSERT_EQ(::symlink(dir.file("elsewhere.sqlite").c_str(), dir.file("dangling").c_str()), 0);
    {
        auto h = SqliteHistory::open(dir.file("newer.sqlite"));
        ASSERT_TRUE(h);
    }
    sqlite3* db = nullptr;
    sqlite3_open(dir.file("newer.sqlite").c_str(), &db);
    sqlite3_exec(db, "PRAGMA user_version=7", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // A database of another program: not ours to add tables to.
    sqlite3_open(dir.file("other.sqlite").c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE notes (t TEXT)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const auto other_before = testutil::slurp(dir.file("other.sqlite"));
    struct Case {
        std::string path, says;
        std::string reader_says = {};  // when a reader is told otherwise
    };
    const Case cases[] = {{dir.file("notes.txt"), "это не файл истории"},
                          {dir.file("fifo"), "это канал (FIFO), не обычный файл"},
                          {dir.path(), "это каталог, не обычный файл"},
                          {dir.file("newer.sqlite"), "более новой версией программы (схема 7)"},
                          {dir.file("other.sqlite"), "это не файл истории (база данных другой"},
                          {dir.file("missing/h.sqlite"), "не открыта", "файла истории нет"},
                          {dir.file("dangling"), "это ссылка на несуществующий файл"}};
    SqliteHistory::Options reader;
    reader.create = false;
    reader.read_only = true;
    for (const Case& c : cases)
        for (const auto& opt : {SqliteHistory::Options{}, reader}) {
            auto h = SqliteHistory::open(c.path, opt);
            ASSERT_FALSE(h) << c.path;
            const std::string& says =
                opt.read_only && !c.reader_says.empty() ? c.reader_says : c.says;
            EXPECT_NE(h.error().find(says), std::string::npos) << h.error();
            EXPECT_NE(h.error().find(c.path), std::string::npos) << h.error();
        }
    EXPECT_EQ(testutil::slurp(dir.file("other.sqlite")), other_before);
    // The link's target was not made; a reader never makes a history.
    EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere.sqlite")));
    SqliteHistory::Options reading;
    reading.create = false;
    auto none = SqliteHistory::open(dir.file("none.sqlite"), reading);
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().find("файла истории нет"), std::string::npos) << none.error();
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.sqlite")));
    // The text file is left as it was.
    const auto after = testutil::slurp(dir.file("notes.txt"));
    EXPECT_EQ(std::string(after.begin(), after.end()), notes);
}

// The read commands' opening changes nothing: a history in another journal mode stays in it, a
// file without the schema yet reads as empty and stays empty, and what is added is refused.
TEST(HistoryStore, AReaderChangesNothing) {
    testutil::TempDir dir;
    const std::string path = dir.file("history.sqlite");
    {
        auto h = SqliteHistory::open(path);
        ASSERT_TRUE(h) << h.error();
        for (int n = 1; n <= 3; ++n) (*h)->add(kPh1, rec(100 + n, n));
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::ofstream(dir.file("empty.sqlite"));
    SqliteHistory::Options reader;
    reader.create = false;
    reader.read_only = true;
    {
        auto h = SqliteHistory::open(path, reader);
        ASSERT_TRUE(h) << h.error();
        EXPECT_EQ((*h)->records(kPh1, 0, 1000)->size(), 3u);
        auto named = (*h)->instruments(10);
        ASSERT_TRUE(named) << named.error();
        EXPECT_EQ(*named, std::vector<HistoryInstrument>{kPh1});
        EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
        (*h)->add(kPh1, rec(200, 4));
        const Status st = (*h)->flush();
        ASSERT_FALSE(st);
        EXPECT_NE(st.error().find("только для чтения"), std::string::npos) << st.error();
        EXPECT_FALSE((*h)->add_calibration(kPh1, CalibrationEntry{}));
    }
    EXPECT_EQ(scalar(path, "SELECT count(*) FROM record"), 3);
    auto mode = [&] {
        sqlite3* d = nullptr;
        sqlite3_open(path.c_str(), &d);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(d, "PRAGMA journal_mode", -1, &s, nullptr);
        std::string m = sqlite3_step(s) == SQLITE_ROW
                            ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0))
                            : "";
        sqlite3_finalize(s);
        sqlite3_close(d);
        return m;
    };
    EXPECT_EQ(mode(), "delete");
    {
        auto h = SqliteHistory::open(dir.file("empty.sqlite"), reader);
        ASSERT_TRUE(h) << h.error();
        EXPECT_TRUE((*h)->records(kPh1, 0, 1000)->empty());
        EXPECT_TRUE((*h)->calibrations(kPh1)->empty());
        EXPECT_FALSE(*(*h)->last(kPh1));
        EXPECT_TRUE((*h)->instruments(10)->empty());
    }
    EXPECT_EQ(std::filesystem::file_size(dir.file("empty.sqlite")), 0u);
}

TEST(HistoryStore, TimesOfRecordsAndPeriods) {
    // The instruments' own calendar: 2020 is no leap year for them, 2024 is.
    EXPECT_EQ(minute_stamp_text(stamp_minute(InstStamp{20, 59 * 1440 + 14 * 60 + 30})),
              "01.03.20  14:30");
    EXPECT_EQ(minute_stamp_text(stamp_minute(InstStamp{24, 59 * 1440})), "29.02.24  00:00");
    struct Case {
        const char* text;
        std::optional<int64_t> minute;
    };
    const Case cases[] = {{"2000-01-01T00:00", 0},
                          {"2000-01-02T01:02", 1440 + 62},
                          {"2024-03-05T14:30:59", civil_minute({2024, 3, 5, 14, 30, 0})},
                          {"1999-12-31T23:59", -1},
                          {"2024-04-31T00:00", std::nullopt},
                          {"2024-03-05 14:30", std::nullopt},
                          {"2024-03-05T24:00", std::nullopt},
                          {"2024-03-05T14:30Z", std::nullopt},
                          {"", std::nullopt},
                          // A date alone is its midnight; the years are 1900..2099.
                          {"2024-03-05", civil_minute({2024, 3, 5, 0, 0, 0})},
                          {"1900-01-01", civil_minute({1900, 1, 1, 0, 0, 0})},
                          {"2099-12-31T23:59:59", civil_minute({2099, 12, 31, 23, 59, 0})},
                          {"1899-12-31", std::nullopt},
                          {"2100-01-01", std::nullopt},
                          {"0000-01-01", std::nullopt},
                          {"-999-01-01", std::nullopt},
                          {"+2024-03-05", std::nullopt},
                          {"2024-03-05T10:00:99", std::nullopt},
                          {"2024-03-05T10:00:0x", std::nullopt},
                          {"2024-03-05T10:0x", std::nullopt},
                          {"2024-3-05T10:00", std::nullopt},
                          {" 2024-03-05", std::nullopt},
                          {"2024-03-05T", std::nullopt},
                          {"2023-02-29", std::nullopt},
                          {"2024-02-29", civil_minute({2024, 2, 29, 0, 0, 0})}};
    for (const Case& c : cases) EXPECT_EQ(parse_iso_minute(c.text), c.minute) << c.text;
    // The report's days: the date alone.
    EXPECT_EQ(parse_iso_day("2024-03-05"), civil_minute({2024, 3, 5, 0, 0, 0}));
    EXPECT_FALSE(parse_iso_day("2024-03-05T00:00"));
    EXPECT_FALSE(parse_iso_day("-999-01-01"));
    // A stored time out of those years is no time: named damaged by the readers, and turned
    // into text without overflow.
    EXPECT_FALSE(minute_in_range(INT64_MIN));
    EXPECT_FALSE(minute_in_range(civil_minute({2100, 1, 1, 0, 0, 0})));
    EXPECT_TRUE(minute_in_range(0));
    EXPECT_EQ(minute_civil(INT64_MAX).year, 2099);
    EXPECT_EQ(minute_civil(INT64_MIN).year, 1900);
    // ISO 8601 with the offset local time had then.
    ::setenv("TZ", "Europe/Moscow", 1);
    ::tzset();
    EXPECT_EQ(minute_iso(civil_minute({2024, 3, 5, 14, 30, 0})), "2024-03-05T14:30:00+03:00");
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(minute_iso(civil_minute({2024, 3, 5, 14, 30, 0})), "2024-03-05T14:30:00+00:00");
    ::unsetenv("TZ");
    ::tzset();
}

TEST(HistoryStore, ANewReadResumesAtTheOldestRecordLacking) {
    testutil::TempDir dir;
    const std::string path = dir.file("history.sqlite");
    auto h = SqliteHistory::open(path);
    ASSERT_TRUE(h) << h.error();
    auto resume = [&] {
        auto r = (*h)->resume_point(kPh1);
        EXPECT_TRUE(r) << r.error();
        return *r ? (*r)->record : 0;
    };
    EXPECT_EQ(resume(), 0);
    // The present fill without its records 1..1000 (a batch the file refused): the read
    // starts from record 1.
    for (int n = 1001; n <= 3000; ++n) (*h)->add(kPh1, rec(10000 + n, n));
    ASSERT_TRUE((*h)->flush());
    ASSERT_TRUE((*h)->wait_written(10000));
    EXPECT_EQ(resume(), 0);
    // Below it an earlier fill, whole: its record 300 may as well be of the present fill, so
    // the read starts there; the instrument's record 300 has another time, and the engine
    // then reads from record 1.
    for (int n = 1; n <= 300; ++n) (*h)->add(kPh1, rec(100 + n, n));
    ASSERT_TRUE((*h)->flush());
    ASSERT_TRUE((*h)->wait_written(10000));
    EXPECT_EQ(resume(), 300);
    // Records 1..500 arrive: the read resumes at 500, the last before the hole.
    for (int n = 1; n <= 500; ++n) (*h)->add(kPh1, rec(10000 + n, n));
    ASSERT_TRUE((*h)->flush());
    ASSERT_TRUE((*h)->wait_written(10000));
    EXPECT_EQ(resume(), 500);
    auto r = (*h)->resume_point(kPh1);
    EXPECT_EQ((*r)->minute, 10500);
    // The hole filled: the newest.
    for (int n = 501; n <= 1000; ++n) (*h)->add(kPh1, rec(10000 + n, n));
    ASSERT_TRUE((*h)->flush());
    ASSERT_TRUE((*h)->wait_written(10000));
    EXPECT_EQ(resume(), 3000);
    EXPECT_EQ((*(*h)->last(kPh1))->record, 3000);
}

TEST(HistoryStore, ABatchTheFileRefusesWaitsAndGoesInInOrder) {
    testutil::TempDir dir;
    const std::string path = dir.file("history.sqlite");
    SqliteHistory::Options opt;
    opt.lock_ms = 20000;
    auto h = SqliteHistory::open(path, opt);
    ASSERT_TRUE(h) << h.error();
    // Another connection holds the write lock (as another program would).
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int n = 1; n <= 2500; ++n) (*h)->add(kPh1, rec(1000 + n, n));
    CalibrationEntry e;
    e.minute = 5000;
    e.sensor = 1;
    e.host = "station";
    // Neither the records nor the calibration wait for the file.
    EXPECT_TRUE((*h)->add_calibration(kPh1, e));
    EXPECT_FALSE((*h)->wait_written(600));
    // The refusal is told by the next flush once the writer has met it.
    Status st;
    for (int i = 0; i < 200 && st; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        st = (*h)->flush();
    }
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find("будут записаны"), std::string::npos) << st.error();
    EXPECT_GE((*h)->queued(), 2501u);
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    ASSERT_TRUE((*h)->wait_written(20000));
    EXPECT_EQ(scalar(path, "SELECT count(*) FROM record"), 2500);
    EXPECT_EQ(scalar(path, "SELECT count(*) FROM calibration"), 1);
    EXPECT_EQ((*(*h)->resume_point(kPh1))->record, 2500);
    EXPECT_TRUE((*h)->flush());
}

// Past the queue's bound, with the file held by another program, records wait in the
// queue's file beside the history; all arrive once and in the order they came when it is let
// go, and what is left there when the program stops goes in at the next opening.
TEST(HistoryStore, RecordsPastTheBoundWaitOnTheDiskAndGoInInOrder) {
    testutil::TempDir dir;
    const std::string path = dir.file("history.sqlite");
    const std::string queue = SqliteHistory::spill_path(path);
    {
        auto made = SqliteHistory::open(path);
        ASSERT_TRUE(made) << made.error();
    }
    // Each record the file takes is noted in the order it went in (a duplicate is ignored
    // and noted nowhere).
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other,
                           "CREATE TABLE arrival (seq INTEGER PRIMARY KEY, minute INTEGER);"
                           "CREATE TRIGGER arrived AFTER INSERT ON record BEGIN "
                           "INSERT INTO arrival (minute) VALUES (new.minute); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    auto hold = [&] {
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    };
    auto let_go = [&] {
        ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    };
    SqliteHistory::Options opt;
    opt.queue_limit = 2500;
    opt.lock_ms = 300;
    std::vector<std::string> told;
    std::mutex told_m;
    {
        auto h = SqliteHistory::open(path, opt);
        ASSERT_TRUE(h) << h.error();
        (*h)->set_tell([&](const std::string& t) {
            std::lock_guard<std::mutex> lk(told_m);
            told.push_back(t);
        });
        hold();
        // Two batches fit in memory; the next five wait in the file, and so does the batch
        // that comes after, though there is room again by then.
        for (int n = 1; n <= 7000; ++n) (*h)->add(kPh1, rec(1000 + n, n));
        EXPECT_FALSE((*h)->wait_written(300));
        EXPECT_EQ((*h)->queued(), 7000u);
        EXPECT_TRUE(std::filesystem::exists(queue));
        let_go();
        ASSERT_TRUE((*h)->wait_written(20000));
        // Written out: emptied down to its first line (and removed at the end).
        EXPECT_LT(std::filesystem::file_size(queue), 64u);
        // Held again, and let go only after the program stopped: what it holds waits in the
        // file for the next opening.
        hold();
        for (int n = 7001; n <= 12000; ++n) (*h)->add(kPh1, rec(1000 + n, n));
        (*h)->flush();
    }
    EXPECT_TRUE(std::filesystem::exists(queue));
    let_go();
    {
        auto h = SqliteHistory::open(path, opt);
        ASSERT_TRUE(h) << h.error();
        ASSERT_TRUE((*h)->wait_written(20000));
    }
    EXPECT_FALSE(std::filesystem::exists(queue));
    sqlite3_close(other);
    {
        std::lock_guard<std::mutex> lk(told_m);
        std::size_t full = 0, waits = 0;
        for (const auto& t : told) {
            full += t.find("очередь записи полна") != std::string::npos;
            waits += t.find("при следующем открытии") != std::string::npos;
        }
        // Said once each time it fills, naming the file where the records wait.
        EXPECT_EQ(full, 2u) << testing::PrintToString(told);
        EXPECT_EQ(waits, 1u) << testing::PrintToString(told);
        EXPECT_NE(told.front().find(queue), std::string::npos) << told.front();
    }
    // Every record arrived once, oldest first (those the program still held in memory when
    // it stopped were put in the file before the ones already there).
    EXPECT_EQ(scalar(path, "SELECT count(*) FROM arrival"), 12000);
    EXPECT_EQ(scalar(path, "SELECT count(DISTINCT minute) FROM arrival"), 12000);
    EXPECT_EQ(scalar(path,
                     "SELECT count(*) FROM arrival a JOIN arrival b ON b.seq = a.seq + 1 "
                     "WHERE b.minute < a.minute"),
              0);
    EXPECT_EQ(scalar(path, "SELECT max(minute) FROM arrival"), 1000 + 12000);
}

// The queue's file as the next opening finds it: whole frames are written, one cut short by a
// crash is left out; a file at that name that is not ours is never written or removed, and the
// records it cannot keep are told.
TEST(HistoryStore, TheQueuesFileLeftBehindOrNotOurs) {
    testutil::TempDir dir;
    const std::string path = dir.file("history.sqlite");
    const std::string queue = SqliteHistory::spill_path(path);
    {
        auto made = SqliteHistory::open(path);
        ASSERT_TRUE(made) << made.error();
    }
    auto batch = [](int from, int to) {
        std::vector<QueuedRecord> b;
        for (int n = from; n <= to; ++n) b.push_back({kPh1, rec(1000 + n, n)});
        return b;
    };
    {
        HistorySpill spill(queue);
        ASSERT_TRUE(spill.append(batch(1, 100)));
        ASSERT_TRUE(spill.append(batch(101, 200)));
    }
    std::filesystem::resize_file(queue, std::filesystem::file_size(queue) - 5);
    {
        auto h = SqliteHistory::open(path);
        ASSERT_TRUE(h) << h.error();
        ASSERT_TRUE((*h)->wait_written(20000));
        auto got = (*h)->records(kPh1, 0, 100000);
        ASSERT_TRUE(got);
        ASSERT_EQ(got->size(), 100u);
        EXPECT_EQ(got->back(), rec(1100, 100));
    }
    EXPECT_FALSE(std::filesystem::exists(queue));

    const std::string theirs = "someone else's notes\n";
    std::ofstream(queue) << theirs;
    SqliteHistory::Options opt;
    opt.queue_limit = 1000;
    opt.lock_ms = 200;
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    {
        auto h = SqliteHistory::open(path, opt);
        ASSERT_TRUE(h) << h.error();
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        for (int n = 201; n <= 2200; ++n) (*h)->add(kPh1, rec(1000 + n, n));
        const Status st = (*h)->flush();
        ASSERT_FALSE(st);
        EXPECT_NE(st.error().find("1000 записей не поставлены"), std::string::npos) << st.error();
        EXPECT_NE(st.error().find("не наш"), std::string::npos) << st.error();
        ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3_close(other);
    const auto after = testutil::slurp(queue);
    EXPECT_EQ(std::string(after.begin(), after.end()), theirs);
}

// A queue another program holds (its lock on the file) is its own to write: taking it up finds
// nothing waiting and is no failure; once let go, its records are there to take.
TEST(HistoryStore, AQueueHeldByAnotherProgramIsLeftToIt) {
    testutil::TempDir dir;
    const std::string queue = dir.file("history.sqlite.queue");
    auto held = std::make_unique<HistorySpill>(queue);
    std::vector<QueuedRecord> batch;
    for (int n = 1; n <= 3; ++n) batch.push_back({kPh1, rec(1000 + n, n)});
    ASSERT_TRUE(held->append(batch));
    {
        HistorySpill other(queue);
        auto taken = other.take_up();
        ASSERT_TRUE(taken) << taken.error();
        EXPECT_EQ(*taken, 0u);
    }
    held.reset();
    HistorySpill next(queue);
    auto taken = next.take_up();
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_EQ(*taken, 3u);
}

TEST(HistoryStore, DamagedTimesAreNamedNotPrinted) {
    testutil::TempDir dir;
    const std::string path = dir.file("history.sqlite");
    {
        auto h = SqliteHistory::open(path);
        ASSERT_TRUE(h);
        (*h)->add(kPh1, rec(100, 1));
        CalibrationEntry e;
        e.minute = 100;
        ASSERT_TRUE((*h)->add_calibration(kPh1, e));
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "UPDATE record SET minute = -9223372036854775807; UPDATE calibration SET minute "
                 "= 9223372036854775807",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    auto h = SqliteHistory::open(path);
    ASSERT_TRUE(h);
    auto recs = (*h)->records(kPh1, INT64_MIN, INT64_MAX);
    ASSERT_FALSE(recs);
    EXPECT_NE(recs.error().find("повреждена"), std::string::npos) << recs.error();
    auto cal = (*h)->calibrations(kPh1);
    ASSERT_FALSE(cal);
    EXPECT_NE(cal.error().find("калибровка (строка 1) повреждена"), std::string::npos)
        << cal.error();
}

TEST(HistoryStore, SettingsOfKalvorIni) {
    std::vector<std::string> w;
    InstallSettings s = parse_install_settings("service_code=/a\n", &w);
    EXPECT_EQ(s.history_file, "history.sqlite");
    EXPECT_FALSE(s.history_off);
    EXPECT_EQ(history_file_path(s, "/plant"), "/plant/history.sqlite");
    s = parse_install_settings("[history]\nfile=/var/lib/kalvor/h.sqlite\noff=1\n", &w);
    EXPECT_TRUE(w.empty());
    EXPECT_EQ(history_file_path(s, "/plant"), "/var/lib/kalvor/h.sqlite");
    EXPECT_TRUE(s.history_off);
    EXPECT_FALSE(open_station_history(s, "/plant").history);
    s = parse_install_settings("[history]\noff=yes\nkeep=3\n", &w);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0], "kalvor.ini, строка 2: off ждёт 0 или 1");
    EXPECT_EQ(w[1], "kalvor.ini, строка 3: неизвестный параметр keep");
    EXPECT_FALSE(s.history_off);
}
