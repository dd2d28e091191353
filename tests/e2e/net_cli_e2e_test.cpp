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
    while (std::fgets(buf, sizeof buf, p)) {
        lines.push_back(buf);
        if (!killed && lines.size() == 4) {
            // Killed mid-poll: kalvorctl says so and keeps trying; started again, it goes on.
            server.stop();
            killed = true;
            for (int i = 0;
                 i < 1000 && slurp(err).find("отказал в соединении") == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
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

    // Six cycles of four instruments were completed, then the line health.
    ASSERT_EQ(lines.size(), 6u * 4 + 1);
    const auto stats = nlohmann::json::parse(lines.back())["line_health"];
    ASSERT_EQ(stats.size(), 4u);
    for (const auto& row : stats) {
        SCOPED_TRACE(row.dump());
        const int s = row["instrument"];
        if (s == 3) {
            // The silent one: nothing answered, every third poll a give-up.
            EXPECT_EQ(row["answers"], 0);
            EXPECT_GE(row["gave_up"].get<int>(), 5);
            EXPECT_EQ(row["good_share"], 0.0);
            EXPECT_TRUE(row["last_good"].is_null());
        } else {
            EXPECT_GE(row["answers"].get<int>(), 6);
            EXPECT_TRUE(row["last_good"].is_string());
            EXPECT_GT(row["good_share"].get<double>(), 0.5);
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
