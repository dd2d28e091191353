// The history over the simulated instruments: every harvested record kept once, new-only
// harvests, a history that cannot be written, and a harvest killed half way.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli_fixture.h"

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
    EXPECT_TRUE(has_like(out, "--from ждёт дату и время")) << out;
}

TEST(HistoryE2E, AHistoryThatCannotBeWrittenIsToldOnceAndTheDayFileIsWritten) {
    struct Case {
        const char* file;
        const char* told;
    };
    const Case cases[] = {{"no such folder/history.sqlite", "не открыта"},
                          {"data", "это не обычный файл"}};
    for (const Case& c : cases) {
        Sim sim("--archive-records 30");
        std::filesystem::create_directories(sim.dir + "/data");
        std::ofstream(sim.dir + "/kalvor.ini") << "[history]\nfile=" << c.file << "\n";
        int rc = -1;
        std::string out = sim.ctl_both("archive --all", &rc);
        EXPECT_EQ(rc, 0) << out;
        EXPECT_EQ(count_like(out, c.told), 1) << out;
        EXPECT_EQ(count_like(out, "записей 30, помех #, сохранён"), 4) << out;
        EXPECT_EQ(file_lines(day_file(sim)), 30);
    }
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
