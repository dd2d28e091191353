// kalvorctl as an operator runs it: the simulator in one process, the line commands in others.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "model/object_file.h"
#include "model/types_file.h"

namespace {

std::string run(const std::string& cmd, int* rc) {
    std::string out;
    FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = ::pclose(p);
    *rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

struct Sim {
    pid_t pid = -1;
    std::string dir, link;
    explicit Sim(const std::string& extra = "") {
        char tmpl[] = "/tmp/kalvor-cli-XXXXXX";
        dir = ::mkdtemp(tmpl);
        link = dir + "/line";
        int rc = 0;
        run(std::string(KALVORCTL_PATH) + " demo-files " + dir, &rc);
        pid = ::fork();
        if (pid == 0) {
            ::chdir(dir.c_str());
            std::string cmd = std::string("exec ") + KALVORCTL_PATH +
                              " simulate --object demo.dt --types pHtip.tp --link " + link + " " +
                              extra + " >/dev/null 2>&1";
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 200 && !std::filesystem::exists(link); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Sim() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        std::filesystem::remove_all(dir);
    }
    std::string ctl(const std::string& args, int* rc) const {
        return run("cd " + dir + " && " + KALVORCTL_PATH + " " + args +
                       " --object demo.dt --types pHtip.tp --port COM1=" + link + " --tick-ms 10",
                   rc);
    }
};

}  // namespace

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
        ASSERT_TRUE(kalvor::rdf_cfg(obj, m, nullptr, false).ok());
        m.slots[4].parval[k] = text;
        ASSERT_TRUE(kalvor::wrf_cfg(obj, m, nullptr).ok());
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

namespace {
std::string run_both(const std::string& cmd, int* rc) {
    return run("{ " + cmd + " 2>&1; }", rc);
}
}  // namespace

// Every command ends with its outcome in words and its exit code: the simulator's faults, bad
// options. Each run has a --timeout backstop far above what the outcome needs; the expected
// text shows the command ended by its outcome, not by the backstop.
TEST(CliE2E, EveryCommandEndsWithItsOutcome) {
    struct Row {
        const char* sim;
        const char* args;
        int rc;
        const char* said;
    } rows[] = {
        {"--silent 2", "clock 2 --timeout 60", 1, "не ответил"},
        {"--silent 2", "write-settings 2 --service /zentak --timeout 60", 1, "не ответил"},
        {"--silent 2", "read-settings 2 --timeout 60", 1, "не ответил на чтение настройки"},
        {"", "clock 2 --timeout 60", 0, "\"clock\""},
        {"--archive-records 0", "archive --instrument 1 --timeout 60", 0, "архив пуст"},
        {"--silent 3", "archive --all --timeout 120", 1,
         "прибор 3 (Дозирование): записей 0, помех 0, нет ответа"},
        {"", "poll --cycles abc", 2, "--cycles"},
        {"", "poll --timeout abc", 2, "--timeout"},
        {"", "poll --tick-ms 0", 2, "--tick-ms"},
        {"", "archive --instrument 1x", 2, "--instrument"},
        {"", "clock 2x", 2, "прибора 2x нет"},
    };
    for (const Row& r : rows) {
        Sim sim(r.sim);
        int rc = -1;
        std::string out = run_both(
            "cd " + sim.dir + " && " + KALVORCTL_PATH + " " + r.args +
                " --object demo.dt --types pHtip.tp --port COM1=" + sim.link +
                (std::string(r.args).find("--tick-ms") == std::string::npos ? " --tick-ms 10" : ""),
            &rc);
        EXPECT_EQ(rc, r.rc) << r.sim << " / " << r.args << "\n" << out;
        EXPECT_NE(out.find(r.said), std::string::npos) << r.sim << " / " << r.args << "\n" << out;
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
