// SPDX-License-Identifier: GPL-3.0-or-later
// kalvorctl through Debian's ser2net, as a service engineer runs it: the simulator in one
// process, the serial device server in another, the line commands in a third.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "net_cli_fixture.h"

namespace {
using namespace netcli;
namespace fs = std::filesystem;
using e2e::Ser2net;
}  // namespace

TEST(NetCliE2E, PollAndArchiveThroughTheServerMatchTheLocalLine) {
    KALVOR_NEED_SER2NET();
    for (const auto& c : kAccepters) {
        SCOPED_TRACE(c.name);
        SimProcess sim("--archive-records 120");
        ASSERT_TRUE(fs::exists(sim.link));
        Ser2net server(c.kind, sim.device());
        ASSERT_TRUE(server.start()) << server.log();

        int rc = -1;
        const std::string local = sim.station("local"), net = sim.station("net");
        run(SimProcess::ctl(local, sim.link, "archive --instrument 1 --timeout 60") +
                " >/dev/null 2>&1",
            &rc);
        ASSERT_EQ(rc, 0);
        const std::string said =
            run(SimProcess::ctl(net, server.url(), "archive --instrument 1 --timeout 60") + " 2>&1",
                &rc);
        ASSERT_EQ(rc, 0) << said;
        const auto over_pty = archive_files(local), over_net = archive_files(net);
        ASSERT_EQ(over_pty.size(), 1u);
        EXPECT_EQ(over_net, over_pty);
        EXPECT_EQ(
            std::count(over_net.begin()->second.begin(), over_net.begin()->second.end(), '\n'),
            120);

        // Two cycles of polls: every instrument answers twice, with a reading per sensor.
        const std::string out =
            run(SimProcess::ctl(net, server.url(), "poll --cycles 2 --timeout 60") + " 2>/dev/null",
                &rc);
        EXPECT_EQ(rc, 0);
        std::istringstream lines(out);
        int per[5] = {};
        for (std::string line; std::getline(lines, line);) {
            const auto j = nlohmann::json::parse(line);
            ++per[j["instrument"].get<int>()];
            EXPECT_EQ(j["line"], "Связь есть");
            EXPECT_FALSE(j["values"].empty());
        }
        for (int s = 1; s <= 4; ++s) EXPECT_EQ(per[s], 2) << s;
    }
}

// The device server is killed after the first cycle of polls and started again: kalvorctl says
// the connection broke, tries again every second, reconnects and polls its cycles to the end.
// Where the kill lands in the cycle is the scheduler's choice (the test may read the first
// cycle late, and a dying server may stop forwarding before its connection closes), so the polls
// around the outage may go unanswered; what is fixed is what comes before and after it. Before:
// every instrument that answers did. After: connecting starts a new cycle at instrument 1, and
// every poll of an instrument that answers is answered again, none given up. The line health
// counts exactly what was printed.
TEST(NetCliE2E, PollWithReconnectSurvivesTheServerKilledAndStartedAgain) {
    KALVOR_NEED_SER2NET();
    SimProcess sim("--silent 3");
    ASSERT_TRUE(fs::exists(sim.link));
    Ser2net server(Ser2net::Accepter::Rfc2217, sim.device());
    ASSERT_TRUE(server.start()) << server.log();
    const std::string err = sim.dir + "/poll.err";
    FILE* p = ::popen((SimProcess::ctl(sim.dir, server.url(),
                                       "poll --cycles 6 --reconnect --stats --timeout 120") +
                       " 2>" + err)
                          .c_str(),
                      "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> lines;
    char buf[8192];
    bool killed = false, restarted = false;
    int64_t restarting_ms = 0;  // wall clock: no answer through the new server came before it
    while (std::fgets(buf, sizeof buf, p)) {
        lines.push_back(buf);
        if (!killed && lines.size() == 4) {
            server.stop();
            killed = true;
            for (int i = 0;
                 i < 1000 && slurp(err).find("отказал в соединении") == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            restarting_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
            ASSERT_TRUE(server.start()) << server.log();
            restarted = true;
        }
    }
    const int st = ::pclose(p);
    ASSERT_TRUE(restarted);
    EXPECT_EQ(WEXITSTATUS(st), 0) << slurp(err);
    const std::string said = slurp(err);
    EXPECT_NE(
        said.find("Сервер 127.0.0.1:" + std::to_string(server.port()) + " разорвал соединение"),
        std::string::npos)
        << said;
    EXPECT_NE(said.find("отказал в соединении; новая попытка каждую секунду"), std::string::npos);
    EXPECT_NE(said.find("порт открыт снова"), std::string::npos) << said;

    // Six cycles of four instruments were completed (answered or given up), then the line
    // health. Instrument 3 is silent.
    constexpr int kOutcomes = 6 * 4;
    ASSERT_EQ(lines.size(), kOutcomes + 1u);
    std::vector<nlohmann::json> polls;
    for (int i = 0; i < kOutcomes; ++i) polls.push_back(nlohmann::json::parse(lines[i]));
    auto answered = [](const nlohmann::json& j) { return j.contains("values"); };
    std::map<int, int> answers, gave_up;
    for (const auto& j : polls) ++(answered(j) ? answers : gave_up)[j["instrument"].get<int>()];

    // The first cycle, read before the kill.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(polls[i]["instrument"], i + 1);
        EXPECT_EQ(answered(polls[i]), i + 1 != 3);
    }
    // After the reconnect: from the first answer that came through the new server on, whole
    // cycles from instrument 1. The server is killed with 20 polls of the run left, so more than
    // a cycle of them follows the reconnect.
    int after = 0;
    while (after < kOutcomes &&
           !(answered(polls[after]) && polls[after]["t_ms"].get<int64_t>() >= restarting_ms))
        ++after;
    ASSERT_LE(after + 4, kOutcomes) << "no whole cycle after the reconnect";
    for (int i = after; i < kOutcomes; ++i) {
        SCOPED_TRACE(lines[i]);
        const int s = 1 + (i - after) % 4;
        EXPECT_EQ(polls[i]["instrument"], s);
        EXPECT_EQ(answered(polls[i]), s != 3);
    }

    const auto stats = nlohmann::json::parse(lines.back())["line_health"];
    ASSERT_EQ(stats.size(), 4u);
    for (const auto& row : stats) {
        SCOPED_TRACE(row.dump());
        const int s = row["instrument"];
        EXPECT_EQ(row["answers"], answers[s]);
        EXPECT_EQ(row["gave_up"], gave_up[s]);
        if (s == 3) {
            // The silent one: nothing answered, given up before the kill and after the reconnect.
            EXPECT_EQ(row["answers"], 0);
            EXPECT_GE(row["gave_up"].get<int>(), 2);
            EXPECT_EQ(row["good_share"], 0.0);
            EXPECT_TRUE(row["last_good"].is_null());
        } else {
            EXPECT_GE(row["answers"].get<int>(), 2);
            EXPECT_TRUE(row["last_good"].is_string());
            EXPECT_GT(row["good_share"].get<double>(), 0.0);
        }
    }
}

TEST(NetCliE2E, TraceOptionWritesTheDecodedTrafficOfAPoll) {
    SimProcess sim;
    ASSERT_TRUE(fs::exists(sim.link));
    int rc = -1;
    run(SimProcess::ctl(sim.dir, sim.link,
                        "poll --cycles 2 --trace " + sim.dir + "/line.trace --trace-limit-kb 64") +
            " >/dev/null 2>&1",
        &rc);
    EXPECT_EQ(rc, 0);
    const std::string trace = slurp(sim.dir + "/line.trace");
    for (int s = 1; s <= 4; ++s) {
        const std::string who = "прибор " + std::to_string(s) + ": Опрос датчиков (0x80)";
        EXPECT_NE(trace.find("| запрос, " + who), std::string::npos) << trace;
        EXPECT_NE(trace.find("| ответ, " + who + ", состояние"), std::string::npos) << trace;
    }
    // A trace that cannot be written does not stop the poll; it is told at the end.
    const std::string said =
        run(SimProcess::ctl(sim.dir, sim.link, "poll --cycles 1 --trace /nonexistent/x.trace") +
                " 2>&1 >/dev/null",
            &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(said.find("Файл трассировки /nonexistent/x.trace не открывается для записи"),
              std::string::npos)
        << said;
    // A limit that is not a number is refused before the line is touched.
    run(SimProcess::ctl(sim.dir, sim.link, "poll --cycles 1 --trace-limit-kb x") + " 2>/dev/null",
        &rc);
    EXPECT_EQ(rc, 2);
}
