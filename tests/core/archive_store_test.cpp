// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/archive_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "engine_harness.h"
#include "test_util.h"

using namespace kalvor;

namespace {
struct Answers : ArchiveWindows {
    bool yes = true;
    std::vector<std::string> questions, warnings;
    bool ask_yes_no(const std::string& q) override {
        questions.push_back(q);
        return yes;
    }
    void warn(const std::string& t) override { warnings.push_back(t); }
};

struct Fixture {
    testutil::TempDir dir;
    DeviceModel m;
    ArchiveStore st;
    Answers ui;
    Fixture() {
        enginetest::make_object(m, 2);
        m.types[1].nvis = 2;
        for (int s = 1; s <= 2; ++s) {
            m.slots[s].data_dir = "d" + std::to_string(s) + "/";
            m.slots[s].name = "Прибор " + std::to_string(s);
        }
        st.drive_root = dir.path();
        st.default_name = "0503.txt";
        ::chdir(dir.path().c_str());
        arclear(st);
    }
};
}  // namespace

TEST(ArchiveStore, FileNameValuesAndLines) {
    EXPECT_EQ(archive_file_name({2024, 3, 5, 0, 0, 0}), "0503.txt");
    EXPECT_EQ(archive_file_name({2026, 12, 31, 23, 59, 0}), "3112.txt");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float v;
        int dec;
        const char* want;
    } cases[] = {
        {7.02f, 2, "  7,02"},          {25.3f, 1, "  25,3"},
        {-5.0f, 0, "    -5"},          {nan, 2, "   Nan"},
        {INFINITY, 1, "  +Inf"},       {-INFINITY, 1, "  -Inf"},
        {1234567.0f, 2, "1234567,00"},
    };
    for (const auto& c : cases) EXPECT_EQ(archive_value(c.v, c.dec), c.want) << c.v;
    EXPECT_EQ(archive_value(3e30f, 5).size(), 20u);  // long values are cut to 20 characters

    Fixture f;
    f.m.slots[1].dec[1] = 2;
    f.m.slots[1].dec[2] = 1;
    const float v[4] = {7.02f, 25.3f, 8.0f, 9.0f};
    arline(f.st, f.m, 1, 10, "05.03.24  14:30", v, 4);
    arline(f.st, f.m, 1, 11, "05.03.24  14:40", v, 4);
    ASSERT_EQ(f.st.line_count, 2);
    EXPECT_EQ(f.st.lines[0], "05.03.24  14:30   7,02   25,3   10");
    EXPECT_EQ(f.st.lines[1], "05.03.24  14:40   7,02   25,3");
}

TEST(ArchiveStore, Header) {
    Fixture f;
    f.m.slots[1].ssym[1] = "pH";
    f.m.slots[1].ssym[2] = "T°C  ";
    EXPECT_EQ(arhead(f.m, 1), "   ДАТА   ВРЕМЯ     pH    T°C");
    f.m.slots[1].ssym[1] = "ДЛИННОЕ";  // not cut
    EXPECT_EQ(arhead(f.m, 1), "   ДАТА   ВРЕМЯ  ДЛИННОЕ    T°C");
}

TEST(ArchiveStore, FolderCheckCreatesOnYesAndLeavesNoProbe) {
    Fixture f;
    f.ui.yes = false;
    EXPECT_FALSE(arkat(f.st, f.m, 1, f.ui));
    ASSERT_EQ(f.ui.questions.size(), 1u);
    EXPECT_EQ(f.ui.questions[0],
              "Каталога d1/ для хранения данных контроллера Прибор 1 не существует. Создать?");
    f.ui.yes = true;
    EXPECT_TRUE(arkat(f.st, f.m, 1, f.ui));
    EXPECT_TRUE(std::filesystem::is_directory(f.dir.file("d1")));
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("d1/N.$$$")));
    // A folder written in another system's form is named as it is on this computer.
    f.ui.yes = false;
    f.m.slots[3].data_dir = "c:\\Kalvor\\data\\pH4\\";
    EXPECT_FALSE(arkat(f.st, f.m, 3, f.ui));
    ASSERT_EQ(f.ui.questions.size(), 3u);
    EXPECT_EQ(f.ui.questions[2].find("c:"), std::string::npos) << f.ui.questions[2];
    EXPECT_NE(f.ui.questions[2].find(f.dir.path()), std::string::npos) << f.ui.questions[2];
    EXPECT_NE(f.ui.questions[2].find("Kalvor/data/pH4/"), std::string::npos) << f.ui.questions[2];
    f.ui.yes = true;
    // A folder whose parent is missing is made with its parent.
    f.m.slots[2].data_dir = "x\\y\\";
    EXPECT_TRUE(arkat(f.st, f.m, 2, f.ui));
    EXPECT_TRUE(std::filesystem::is_directory(f.dir.file("x/y")));
    // A file where the parent should be: the folder cannot be made.
    std::ofstream(f.dir.file("blocker")) << "x";
    f.m.slots[2].data_dir = "blocker\\y\\";
    EXPECT_FALSE(arkat(f.st, f.m, 2, f.ui));
    ASSERT_EQ(f.ui.warnings.size(), 1u);
    EXPECT_EQ(f.ui.warnings[0],
              "Ошибка создания каталога blocker\\y\\. Создайте каталог вручную "
              "и повторите действие.");
}

// Whatever already stands under the probe's name in a data folder is left as it is: a FIFO
// does not hold the check up, a link does not lead it to another file, a file is not emptied.
TEST(ArchiveStore, FolderCheckLeavesWhatStandsUnderTheProbeName) {
    Fixture f;
    std::filesystem::create_directory(f.dir.file("d1"));
    const std::string probe = f.dir.file("d1/N.$$$");
    const std::string outside = f.dir.file("outside.txt");
    struct Case {
        const char* what;
        void (*make)(const std::string& probe, const std::string& outside);
    } cases[] = {
        {"fifo",
         [](const std::string& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        {"link",
         [](const std::string& p, const std::string& o) { std::filesystem::create_symlink(o, p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(outside) << "not ours";
        c.make(probe, outside);
        EXPECT_TRUE(arkat(f.st, f.m, 1, f.ui));
        EXPECT_TRUE(f.ui.questions.empty());
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(probe)));
        EXPECT_EQ(testutil::slurp(outside).size(), 8u);
        std::filesystem::remove(probe);
        // Nothing of the check is left behind.
        EXPECT_TRUE(std::filesystem::is_empty(f.dir.file("d1")));
    }
    // A plain file keeps what it held.
    std::ofstream(probe) << "engineer's";
    EXPECT_TRUE(arkat(f.st, f.m, 1, f.ui));
    EXPECT_EQ(testutil::slurp(probe).size(), 10u);
}

TEST(ArchiveStore, ReceiveAllAsksOnceForEveryMissingFolder) {
    Fixture f;
    f.m.slots[2].data_dir = "c:\\Kalvor\\data\\pH4\\";
    f.m.slots[3].data_dir = "d1/";  // shares instrument 1's folder: named once
    f.m.slots[3].name = "Прибор 3";
    const std::vector<int> run = {1, 2, 3};
    // No: one question naming both folders as paths here (a relative one stays relative to
    // the working folder); nothing made.
    f.ui.yes = false;
    EXPECT_FALSE(arkat_all(f.st, f.m, run, f.ui));
    ASSERT_EQ(f.ui.questions.size(), 1u);
    const std::string& q = f.ui.questions[0];
    EXPECT_EQ(q, "Каталогов для хранения данных не существует:\nd1/ (контроллер Прибор 1)\n" +
                     f.dir.file("Kalvor/data/pH4/") + " (контроллер Прибор 2)\nСоздать их?");
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("d1")));
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("Kalvor")));
    // Yes: both made, with the folders above them; then nothing is asked any more.
    f.ui.yes = true;
    EXPECT_TRUE(arkat_all(f.st, f.m, run, f.ui));
    EXPECT_EQ(f.ui.questions.size(), 2u);
    EXPECT_TRUE(std::filesystem::is_directory(f.dir.file("d1")));
    EXPECT_TRUE(std::filesystem::is_directory(f.dir.file("Kalvor/data/pH4")));
    EXPECT_TRUE(arkat_all(f.st, f.m, run, f.ui));
    EXPECT_EQ(f.ui.questions.size(), 2u);
    // A single missing folder is asked as the single check asks it.
    f.m.slots[3].data_dir = "d3/";
    EXPECT_TRUE(arkat_all(f.st, f.m, run, f.ui));
    ASSERT_EQ(f.ui.questions.size(), 3u);
    EXPECT_EQ(f.ui.questions[2],
              "Каталога d3/ для хранения данных контроллера Прибор 3 не существует. "
              "Создать?");
    // A folder that cannot be made stops the run with the warning naming it.
    std::ofstream(f.dir.file("blocker")) << "x";
    f.m.slots[1].data_dir = "blocker\\y\\";
    f.m.slots[2].data_dir = "d4/";
    EXPECT_FALSE(arkat_all(f.st, f.m, run, f.ui));
    EXPECT_EQ(f.ui.questions.size(), 4u);
    ASSERT_EQ(f.ui.warnings.size(), 1u);
    EXPECT_NE(f.ui.warnings[0].find("blocker\\y\\"), std::string::npos);
}

// Received records whose data folder cannot be made (a file stands where its parent should
// be) or whose creation the operator refused are kept beside the object file, never over an
// earlier kept file, and the warning names the file.
TEST(ArchiveStore, AutoSaveKeepsTheRecordsWhenTheDataFolderCannotBeMade) {
    Fixture f;
    std::filesystem::create_directory(f.dir.file("obj"));
    const std::string object = f.dir.file("obj/demo.dt");
    f.st.object_file = &object;
    f.st.receive_all = true;
    f.st.autosave_off = false;
    std::ofstream(f.dir.file("blocker")) << "x";
    f.m.slots[1].data_dir = "blocker/d1/";
    const float v[4] = {1, 2, 3, 4};
    arline(f.st, f.m, 1, 1, "05.03.24  14:30", v, 4);
    arline(f.st, f.m, 1, 2, "05.03.24  14:40", v, 4);
    const std::string lines = "05.03.24  14:30   1,00    2,0\r\n05.03.24  14:40   1,00    2,0\r\n";
    auto text = [](const std::string& path) {
        auto b = testutil::slurp(path);
        return std::string(b.begin(), b.end());
    };
    const std::string kept =
        f.dir.file("obj/Архив прибора 1 за 0503 - каталог данных недоступен.txt");
    const std::string again =
        f.dir.file("obj/Архив прибора 1 за 0503 - каталог данных недоступен (2).txt");
    struct Step {
        int slot;
        bool yes;
        std::string file;
        const char* why;
    } steps[] = {
        {1, true, kept, "Ошибка создания каталога blocker/d1/: часть пути не является каталогом."},
        {2, false, f.dir.file("obj/Архив прибора 2 за 0503 - каталог данных недоступен.txt"),
         "Каталог d2/ не создан."},
        {1, true, again, "Ошибка создания каталога blocker/d1/"},
    };
    for (const Step& s : steps) {
        f.ui.warnings.clear();
        f.ui.yes = s.yes;
        EXPECT_FALSE(arautosave(f.st, f.m, s.slot, f.ui));
        ASSERT_EQ(f.ui.warnings.size(), 1u);
        EXPECT_EQ(f.ui.warnings[0].rfind(s.why, 0), 0u) << f.ui.warnings[0];
        EXPECT_NE(f.ui.warnings[0].find("Принятые записи (2) сохранены в файле " + s.file + ";"),
                  std::string::npos)
            << f.ui.warnings[0];
        EXPECT_EQ(text(s.file), lines);
    }
    EXPECT_EQ(text(kept), lines) << "the earlier kept file stays";
    EXPECT_TRUE(artoday(f.st, f.m).empty());
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("d2")));
}

TEST(ArchiveStore, AutoSaveWritesTodaysFileWholeOrNotAtAll) {
    Fixture f;
    f.st.receive_all = true;
    f.st.autosave_off = false;
    const float v[4] = {1, 2, 3, 4};
    // One record: nothing written, not listed.
    arline(f.st, f.m, 1, 1, "05.03.24  14:30", v, 4);
    EXPECT_TRUE(arautosave(f.st, f.m, 1, f.ui));
    EXPECT_TRUE(f.ui.questions.empty());
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("d1/0503.txt")));
    EXPECT_TRUE(artoday(f.st, f.m).empty());
    // Two records: the folder is offered, created, the file written and listed.
    arline(f.st, f.m, 1, 2, "05.03.24  14:40", v, 4);
    EXPECT_TRUE(arautosave(f.st, f.m, 1, f.ui));
    EXPECT_EQ(f.ui.questions.size(), 1u);
    auto bytes = testutil::slurp(f.dir.file("d1/0503.txt"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "05.03.24  14:30   1,00    2,0\r\n05.03.24  14:40   1,00    2,0\r\n");
    EXPECT_EQ(artoday(f.st, f.m), std::vector<std::string>{"Прибор 1"});
    // The same instrument again on the same day replaces the file; a shorter run with one
    // record leaves yesterday's run whole and still lists it.
    arclear(f.st);
    arline(f.st, f.m, 1, 1, "05.03.24  15:00", v, 4);
    EXPECT_TRUE(arautosave(f.st, f.m, 1, f.ui));
    EXPECT_EQ(testutil::slurp(f.dir.file("d1/0503.txt")).size(), bytes.size());
    EXPECT_EQ(artoday(f.st, f.m), std::vector<std::string>{"Прибор 1"});
    // Outside a receive-all run nothing is saved.
    f.st.receive_all = false;
    arline(f.st, f.m, 1, 2, "05.03.24  15:10", v, 4);
    EXPECT_TRUE(arautosave(f.st, f.m, 1, f.ui));
    EXPECT_EQ(testutil::slurp(f.dir.file("d1/0503.txt")), bytes);
    EXPECT_EQ(artoday(f.st, f.m), std::vector<std::string>{"Прибор 1"});
}

TEST(ArchiveStore, LoadFillsListAndChart) {
    Fixture f;
    std::filesystem::create_directory(f.dir.file("d2"));
    testutil::spit(f.dir.file("d2/a.txt"), {std::begin("05.03.24  14:30   7,02   25,3   10\r\n"
                                                       "05.03.24  14:40:30   6,5\r\n"
                                                       "05.03.24  14:50   Nan   +Inf   20\r\n"
                                                       "06.03.24  00:00"),
                                            std::end("05.03.24  14:30   7,02   25,3   10\r\n"
                                                     "05.03.24  14:40:30   6,5\r\n"
                                                     "05.03.24  14:50   Nan   +Inf   20\r\n"
                                                     "06.03.24  00:00") -
                                                1});
    auto loaded = arload(f.st, f.m, 2, "a.txt");
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(*loaded);
    EXPECT_EQ(f.st.target, 2);
    ASSERT_EQ(f.st.line_count, 4);
    ASSERT_EQ(f.st.chart_rows, 4);
    EXPECT_EQ(f.st.lines[1], "05.03.24  14:40:30   6,5");
    EXPECT_DOUBLE_EQ(f.st.chart[0].v[1], 7.02);
    EXPECT_DOUBLE_EQ(f.st.chart[0].v[2], 25.3);  // the record marker is not a value
    EXPECT_DOUBLE_EQ(f.st.chart[1].v[2], 0.0);   // missing value
    EXPECT_TRUE(std::isnan(f.st.chart[2].v[1]));
    EXPECT_TRUE(std::isinf(f.st.chart[2].v[2]));
    EXPECT_NEAR(f.st.chart[3].t - f.st.chart[0].t, 1.0 - (14 * 60 + 30) / 1440.0, 1e-9);
    EXPECT_NEAR(f.st.chart[1].t - f.st.chart[0].t, 10.5 / 1440.0, 1e-9);
    double d;
    ASSERT_TRUE(parse_stamp("30.12.99  00:00", d));
    EXPECT_DOUBLE_EQ(d, 36524.0);

    // A missing file changes nothing; a bad stamp stops the load with a message.
    ArchiveStore before = f.st;
    auto none = arload(f.st, f.m, 2, "none.txt");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_EQ(f.st.lines, before.lines);
    testutil::spit(f.dir.file("d2/b.txt"), {'0', '1', '.', '0', '1', '.', '2', '4', ' ', ' ', '0',
                                            '0', ':', '0', '0', '\n', 'x', 'y', '\n'});
    auto bad = arload(f.st, f.m, 2, "b.txt");
    ASSERT_FALSE(bad);
    // A refused file changes neither the record list nor the chart.
    EXPECT_EQ(f.st.lines, before.lines);
    EXPECT_EQ(f.st.chart_rows, 4);
    EXPECT_NE(bad.error().find("Строка 2"), std::string::npos) << bad.error();
}

TEST(ArchiveStore, LinesOfOtherFilesAreRefusedWithTheReason) {
    struct Case {
        const char* line;
        const char* why;  // "" when the line is accepted
    } cases[] = {
        {"05.03.24  14:30   7,02   25,3", ""},
        {"05.03.24  14:30   7,02   25,3   10", ""},         // the record-number marker
        {"05.03.24  14:30   7,02", ""},                     // a missing value reads 0
        {"05.03.24  14:30   1000  1000", ""},               // integers in full fields
        {"05.03.24  14:30   7,02   25,3   6,1", "больше"},  // a file of a 3-sensor instrument
        {"05.03.24  14:30   7,02   25,3   6   10", "больше"},
        {"05.03.24  14:30   7,02   abc", "числом"},
        {"05.03.24  14:30   7,0x   1", "числом"},
        {"32.03.24  14:30   7,02   1", "датой"},
        {"%PDF-1.4", "датой"},
        {"", "датой"},
    };
    for (const Case& c : cases) {
        auto l = parse_archive_line(c.line, 2);
        if (*c.why == 0) {
            EXPECT_TRUE(l) << c.line << ": " << l.error();
        } else {
            ASSERT_FALSE(l) << c.line;
            EXPECT_NE(l.error().find(c.why), std::string::npos) << c.line << ": " << l.error();
        }
    }
    auto p = parse_archive_text("05.03.24  14:30   1   2\r\n05.03.24  14:40   1   2   3,5\r\n", 2);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().rfind("Строка 2: ", 0), 0u) << p.error();
}
