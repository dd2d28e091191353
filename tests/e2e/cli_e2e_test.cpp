// SPDX-License-Identifier: GPL-3.0-or-later
// kalvorctl as an operator runs it: the simulator in one process, the line commands in others.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "model/object_file.h"
#include "model/types_file.h"

using cli_e2e::Sim;

TEST(CliE2E, PollPrintsOneJsonLinePerReading) {
    Sim sim;
    ASSERT_TRUE(std::filesystem::exists(sim.link));
    int rc = -1;
    std::string out = sim.ctl("poll --cycles 1", &rc);
    EXPECT_EQ(rc, 0);
    for (int s = 1; s <= 4; ++s)
        EXPECT_NE(out.find("\"instrument\":" + std::to_string(s)), std::string::npos) << out;
    EXPECT_NE(out.find("\"line\":\"Связь есть\""), std::string::npos);
}

TEST(CliE2E, WritesNeedTheServiceCodeAndSilenceFails) {
    Sim sim("--silent 2");
    int rc = -1;
    sim.ctl("set-clock 1", &rc);
    EXPECT_EQ(rc, 1);
    std::string out = sim.ctl("set-clock 1 --service /zentak", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("\"result\":0"), std::string::npos);
    sim.ctl("read-settings 2 --timeout 3", &rc);
    EXPECT_EQ(rc, 1);
    sim.ctl("read-settings 9", &rc);
    EXPECT_EQ(rc, 2);
}

TEST(CliE2E, WriteParamsChecksTheFilesTextsFirst) {
    Sim sim;
    const std::string obj = sim.dir + "/demo.dt";
    auto set_parval = [&](int k, const char* text) {
        kalvor::DeviceModel m;
        ASSERT_TRUE(kalvor::rdf_tip(sim.dir + "/pHtip.tp", m).ok());
        ASSERT_TRUE(kalvor::rdf_cfg(obj, m).ok());
        m.slots[4].parval[k] = text;
        ASSERT_TRUE(kalvor::wrf_cfg(obj, m).ok());
    };
    int rc = -1;
    // A hexadecimal BYTE and a REAL reach the instrument and come back.
    set_parval(1, "$1F");
    set_parval(3, " 6.5");
    std::string out = sim.ctl("write-params 4 --service /zentak", &rc);
    EXPECT_EQ(rc, 0) << out;
    set_parval(1, "0");
    out = sim.ctl("read-params 4", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(out.find("\"31\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"    6.5000\""), std::string::npos) << out;
    // A comma in a REAL is refused before anything is sent: the instrument keeps 6.5.
    set_parval(3, "7,5");
    sim.ctl("write-params 4 --service /zentak", &rc);
    EXPECT_EQ(rc, 1);
    out = sim.ctl("read-params 4", &rc);
    EXPECT_NE(out.find("\"    6.5000\""), std::string::npos) << out;
}

// Every command ends with its outcome in words and its exit code: the simulator's faults, bad
// options. Each run has a --timeout backstop far above what the outcome needs (the bound the
// row states); the expected texts (all of them, split at "|") show the command ended by its
// outcome, not by the backstop. Interference met while receiving ("помех #") depends on how a
// loaded machine schedules the simulator; the records received and saved do not. A row with a phone
// number dials through the simulated modem.
TEST(CliE2E, EveryCommandEndsWithItsOutcome) {
    struct Row {
        const char* sim;
        const char* args;
        int rc;
        const char* said;
        const char* phone = "";
    } rows[] = {
        {"--silent 2", "clock 2 --timeout 60", 1, "не ответил"},
        {"--silent 2", "write-settings 2 --service /zentak --timeout 60", 1, "не ответил"},
        {"--silent 2", "read-settings 2 --timeout 60", 1, "не ответил на чтение настройки"},
        {"", "clock 2 --timeout 60", 0, "\"clock\""},
        {"--archive-records 0", "archive --instrument 1 --timeout 60", 0, "архив пуст"},
        {"--silent 3", "archive --all --timeout 120", 1,
         "прибор 3 (Дозирование): записей 0, помех 0, нет ответа"},
        // Every record one value too long: the read gives up with the count of damaged
        // records, and a receive-all run goes on to the next instruments.
        {"--type-mismatch 2 --archive-records 30", "archive --all --timeout 120", 1,
         "слишком много повреждённых записей (101), приём остановлен|"
         "прибор 3 (Дозирование): записей 30, помех #, сохранён|"
         "прибор 4 (Сброс): записей 30, помех #, сохранён"},
        // The largest archive, without an end marker: the read ends on the count, and record
        // 0xFD02, whose first bytes look like the end marker, is read as a record.
        {"--archive-records 65535 --no-end-marker", "archive --instrument 2 --timeout 300", 0,
         "принято 65535 из 65535 (100%)|записей 65535, помех #, сохранён"},
        {"--modem --no-answer", "clock 2 --timeout 60", 1, "модем ответил «NO ANSWER»", "5551234"},
        {"--modem --busy", "poll --timeout 60", 1, "модем ответил «BUSY»", "5551234"},
        {"--modem --no-carrier", "archive --all --timeout 60", 1, "модем ответил «NO CARRIER»",
         "5551234"},
        {"--modem", "clock 2 --timeout 60", 0, "\"clock\"", "5551234"},
        {"", "poll --cycles abc", 2, "--cycles"},
        {"", "poll --timeout abc", 2, "--timeout"},
        {"", "poll --tick-ms 0", 2, "--tick-ms"},
        {"", "archive --instrument 1x", 2, "--instrument"},
        {"", "clock 2x", 2, "прибора 2x нет"},
    };
    for (const Row& r : rows) {
        Sim sim(r.sim);
        if (*r.phone) {
            kalvor::DeviceModel m;
            ASSERT_TRUE(kalvor::rdf_tip(sim.dir + "/pHtip.tp", m).ok());
            ASSERT_TRUE(kalvor::rdf_cfg(sim.dir + "/demo.dt", m).ok());
            m.obj.phone = r.phone;
            ASSERT_TRUE(kalvor::wrf_cfg(sim.dir + "/demo.dt", m).ok());
        }
        int rc = -1;
        const std::string out = sim.ctl_both(r.args, &rc);
        EXPECT_EQ(rc, r.rc) << r.sim << " / " << r.args << "\n" << out;
        const std::string said = r.said;
        for (std::size_t a = 0, b; a <= said.size(); a = b + 1) {
            b = said.find('|', a);
            if (b == std::string::npos) b = said.size();
            EXPECT_TRUE(cli_e2e::has_like(out, said.substr(a, b - a)))
                << r.sim << " / " << r.args << "\n"
                << out;
        }
        EXPECT_EQ(out.find("время ожидания истекло"), std::string::npos) << r.args << "\n" << out;
    }
}

// poll --cycles N polls every shown instrument exactly N times.
TEST(CliE2E, PollCyclesSendNoPollBeyondTheLast) {
    Sim sim;
    int rc = -1;
    std::string out = sim.ctl("poll --cycles 3", &rc);
    EXPECT_EQ(rc, 0);
    int lines = 0;
    for (std::size_t p = 0; (p = out.find("\"instrument\":", p)) != std::string::npos; ++p) ++lines;
    EXPECT_EQ(lines, 12) << out;
}

// An archive whose data folder's parent is missing: the folders are made (the question is
// answered yes) and the file written. Where the folder cannot be made (a file stands where its
// parent should be) or the answer is no (--no-create), every record is kept in a file beside
// the object file, never over an earlier one, and the message names that file.
TEST(CliE2E, ArchiveRecordsEndUpInAFileWhenTheDataFolderCannotBeMade) {
    namespace fs = std::filesystem;
    Sim sim("--archive-records 40");
    std::ofstream(sim.dir + "/blocker") << "not a folder";
    auto set_folder = [&](const std::string& folder) {
        kalvor::DeviceModel m;
        ASSERT_TRUE(kalvor::rdf_tip(sim.dir + "/pHtip.tp", m).ok());
        ASSERT_TRUE(kalvor::rdf_cfg(sim.dir + "/demo.dt", m).ok());
        m.comp[1].cells[4] = folder;
        m.slots[1].data_dir = folder;
        ASSERT_TRUE(kalvor::wrf_cfg(sim.dir + "/demo.dt", m).ok());
    };
    auto text_after = [](const std::string& out, const std::string& mark, const std::string& end) {
        const auto at = out.find(mark);
        if (at == std::string::npos) return std::string();
        const auto from = at + mark.size();
        return out.substr(from, out.find(end, from) - from);
    };
    auto lines_of = [](const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    struct Row {
        const char* folder;
        const char* options;
        bool kept;
    } rows[] = {
        {"new/deeper/pH1/", "", false},
        {"blocker/pH1/", "", true},
        {"refused/pH1/", " --no-create", true},
    };
    std::string records;  // the data folder's file: every record the instrument holds
    std::vector<std::string> kept;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.folder);
        set_folder(r.folder);
        int rc = -1;
        const std::string out =
            sim.ctl_both(std::string("archive --instrument 1 --timeout 60") + r.options, &rc);
        // Every record; a request asked again after a simulator held up by a busy machine is
        // counted as interference, which is no concern of the folders.
        EXPECT_TRUE(cli_e2e::has_like(out, "записей 40, помех #, ")) << out;
        if (!r.kept) {
            EXPECT_EQ(rc, 0) << out;
            const std::string file = text_after(out, "сохранён ", "\n");
            EXPECT_EQ(file.rfind(r.folder, 0), 0u) << out;
            records = lines_of(sim.dir + "/" + file);
            EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), 40) << out;
            continue;
        }
        EXPECT_EQ(rc, 1) << out;
        EXPECT_EQ(out.find("сохранён "), std::string::npos) << out;
        const std::string file = text_after(out, "сохранены в файле ", ";");
        ASSERT_FALSE(file.empty()) << out;
        EXPECT_EQ(fs::path(file).parent_path(), fs::canonical(sim.dir)) << out;
        EXPECT_NE(file.find("Архив прибора 1 за "), std::string::npos) << out;
        EXPECT_NE(file.find("каталог данных недоступен"), std::string::npos) << out;
        EXPECT_EQ(lines_of(file), records) << file;
        kept.push_back(file);
    }
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_NE(kept[0], kept[1]);
    EXPECT_EQ(lines_of(kept[0]), records) << "the earlier kept file stays";
    EXPECT_FALSE(fs::exists(sim.dir + "/refused"));
}

// export-csv's input and output: "--out -" pipes the CSV (a full disk there is an error); a
// FIFO as input or output is refused at once with its message (the shell's timeout only
// bounds a failing test); a symbolic link as output replaces the file it points to and stays.
TEST(CliE2E, ExportCsvWritesToStandardOutputAndRefusesWhatIsNotAFile) {
    namespace fs = std::filesystem;
    Sim sim("--archive-records 12");
    int rc = -1;
    const std::string got = sim.ctl_both("archive --instrument 1 --timeout 60", &rc);
    ASSERT_EQ(rc, 0) << got;
    const std::string archive = got.substr(got.find("сохранён data/pH1/") + 17, 17);
    ASSERT_TRUE(fs::exists(sim.dir + "/" + archive)) << got;
    ASSERT_EQ(::mkfifo((sim.dir + "/fifo").c_str(), 0600), 0);
    fs::create_directory(sim.dir + "/real");
    std::ofstream(sim.dir + "/real/out.csv") << "old";
    fs::create_symlink("real/out.csv", sim.dir + "/link.csv");
    auto csv = [&](const std::string& args, int* code, bool with_errors = true) {
        const std::string cmd = "cd " + sim.dir + " && timeout 60 " + KALVORCTL_PATH +
                                " export-csv " + args +
                                " --instrument 1 --object demo.dt --types pHtip.tp";
        return with_errors ? cli_e2e::run_both(cmd, code) : cli_e2e::run(cmd, code);
    };
    std::string out = csv(archive + " --out -", &rc, false);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out.rfind("Время,", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 13) << out;
    csv(archive + " --out - >/dev/full", &rc, false);
    EXPECT_EQ(rc, 1);

    out = csv(archive + " --out fifo", &rc);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("fifo: это канал (FIFO), не обычный файл"), std::string::npos) << out;
    out = csv("fifo", &rc);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("fifo: это канал (FIFO), не обычный файл"), std::string::npos) << out;
    struct stat st {};
    ASSERT_EQ(::lstat((sim.dir + "/fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    out = csv(archive + " --out link.csv", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_TRUE(fs::is_symlink(sim.dir + "/link.csv"));
    std::ifstream f(sim.dir + "/real/out.csv");
    const std::string written(std::istreambuf_iterator<char>(f), {});
    EXPECT_EQ(written.rfind("Время,", 0), 0u) << written;
}

// kalvor.ini's quiet time reaches kalvorctl: a bad one is named with its line and the default
// second is kept; either way the line health at the end carries each instrument's refresh
// period. The simulator takes a slow instrument's turnaround and gap.
TEST(CliE2E, LineQuietTimeFromKalvorIniAndTheRefreshPeriodInStats) {
    struct Case {
        const char* ini;
        const char* warning;  // "" when none
    } cases[] = {
        {"[line]\nquiet_ms=50\n", ""},
        {"# pace\n[line]\nquiet_ms=5\n",
         "kalvor.ini, строка 3: quiet_ms ждёт число миллисекунд от 20 до 1000, а не «5»; "
         "взято 1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        Sim sim("--pace --turnaround 5 --min-gap 2:300");
        ASSERT_TRUE(std::filesystem::exists(sim.link));
        std::ofstream(sim.dir + "/kalvor.ini") << c.ini;
        int rc = -1;
        const std::string out = sim.ctl_both("poll --cycles 3 --stats --timeout 120", &rc);
        EXPECT_EQ(rc, 0) << out;
        EXPECT_EQ(out.find("quiet_ms ждёт") != std::string::npos, *c.warning != 0) << out;
        if (*c.warning) {
            EXPECT_NE(out.find(c.warning), std::string::npos) << out;
        }
        const std::size_t at = out.rfind("{\"line_health\"");
        ASSERT_NE(at, std::string::npos) << out;
        const auto stats =
            nlohmann::json::parse(out.substr(at, out.find('\n', at) - at))["line_health"];
        ASSERT_EQ(stats.size(), 4u);
        for (const auto& row : stats) {
            SCOPED_TRACE(row.dump());
            ASSERT_TRUE(row.contains("refresh_s"));
            // Two readings make a period; the slow instrument may have missed requests.
            if (row["answers"].get<int>() >= 2) {
                ASSERT_TRUE(row["refresh_s"].is_number());
                EXPECT_GT(row["refresh_s"].get<double>(), 0.0);
            } else {
                EXPECT_TRUE(row["refresh_s"].is_null());
            }
        }
    }
}
