// SPDX-License-Identifier: GPL-3.0-or-later
// kalvorctl on a line that misbehaves: the port's device pulled out mid-command, a noisy line
// over many seeds, and an instrument still streaming the archive of a killed run.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "cli_fixture.h"

using cli_e2e::Running;
using cli_e2e::Sim;

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) ++n;
    return n;
}

}  // namespace

// The simulator dies while a command talks to it, as when the adapter is pulled out: the
// command says the port is lost and exits 1, every time. The slow answers keep each command
// busy on the line when the device goes.
TEST(CliLineE2E, PortDeviceRemovedEndsEveryCommand) {
    const char* commands[] = {"poll --timeout 60", "archive --instrument 1 --timeout 60",
                              "read-settings 2 --timeout 60"};
    for (const char* args : commands) {
        for (int round = 0; round < 3; ++round) {
            Sim sim("--slow 20 --archive-records 200");
            const std::string device = std::filesystem::read_symlink(sim.link).string();
            Running cmd(sim.command(args));
            ASSERT_TRUE(cmd.wait_open(device)) << args << "\n" << cmd.output();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            sim.remove_device();
            const int rc = cmd.finish();
            EXPECT_EQ(rc, 1) << args << "\n" << cmd.output();
            EXPECT_NE(cmd.output().find("Порт потерян"), std::string::npos) << args << "\n"
                                                                            << cmd.output();
        }
    }
}

// A port whose device is missing, or held by another program, is told with the one text the
// station has always shown and the device the port map chose (kalvorctl decides by the
// failure's kind, not its words).
TEST(CliLineE2E, AMissingOrBusyPortNamesItsDevice) {
    Sim sim;
    const std::string missing = sim.dir + "/no-such-device";
    int rc = -1;
    std::string out =
        cli_e2e::run_both("cd " + sim.dir + " && " + KALVORCTL_PATH +
                              " poll --object demo.dt --types pHtip.tp --timeout 5 --port "
                              "COM1=" +
                              missing,
                          &rc);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("Порт COM1 занят или не существует (устройство: " + missing + ")"),
              std::string::npos)
        << out;

    const std::string device = std::filesystem::read_symlink(sim.link).string();
    Running holder(sim.command("poll --timeout 60"));
    ASSERT_TRUE(holder.wait_open(device)) << holder.output();
    out = sim.ctl_both("poll --timeout 5", &rc);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("Порт COM1 занят или не существует (устройство: " + sim.link + ")"),
              std::string::npos)
        << out;
    ::kill(holder.pid(), SIGINT);
    EXPECT_EQ(holder.finish(), 130) << holder.output();
}

// Receive-all of the four instruments at 1 % byte noise, twenty simulator seeds: every archive
// is collected whole in every run. The runs go four at a time. The line is paced (quiet_ms=50):
// a damaged record is asked again 50 ms after the line went quiet, while an instrument is
// given up only after a real second of silence per try. (Stepped at 10 ms on the default line,
// the engine's quiet second shrinks to 110 ms, and a simulator held up that long five times
// over by a busy machine would end an instrument as "нет ответа": a limit of the test's
// clock, not of the line it protects.)
TEST(CliLineE2E, ReceiveAllAtOnePercentNoiseCollectsEveryArchive) {
    constexpr int kRuns = 20, kRecords = 15;
    auto one_run = [](int seed) {
        Sim sim("--noise 0.01 --archive-records " + std::to_string(kRecords) + " --seed " +
                std::to_string(seed));
        std::ofstream(sim.dir + "/kalvor.ini") << "[line]\nquiet_ms=50\n";
        int rc = -1;
        std::string out = sim.ctl_both("archive --all --timeout 300", &rc);
        return std::make_pair(rc, out);
    };
    for (int first = 1; first <= kRuns; first += 4) {
        std::vector<std::future<std::pair<int, std::string>>> runs;
        for (int seed = first; seed < first + 4 && seed <= kRuns; ++seed)
            runs.push_back(std::async(std::launch::async, one_run, seed));
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const auto [rc, out] = runs[i].get();
            const int seed = first + static_cast<int>(i);
            EXPECT_EQ(rc, 0) << "seed " << seed << "\n" << out;
            EXPECT_EQ(count_of(out, "записей " + std::to_string(kRecords) + ", помех "), 4)
                << "seed " << seed << "\n"
                << out;
            EXPECT_EQ(count_of(out, ", сохранён "), 4) << "seed " << seed << "\n" << out;
        }
    }
}

// An archive run killed mid-stream leaves instrument 1 sending the rest of its archive; the
// next receive-all run waits the stream out before it asks anything and collects every
// archive.
TEST(CliLineE2E, ReceiveAllAfterAKilledRunWaitsOutTheStream) {
    Sim sim("--archive-records 120 --slow 1:1");
    for (int round = 0; round < 3; ++round) {
        Running killed(sim.command("archive --instrument 1 --timeout 120"));
        ASSERT_TRUE(killed.wait_for("прибор 1: принято 50 из 120")) << killed.output();
        ::kill(killed.pid(), SIGKILL);
        EXPECT_EQ(killed.finish(), 128 + SIGKILL);

        int rc = -1;
        const std::string out = sim.ctl_both("archive --all --timeout 300", &rc);
        EXPECT_EQ(rc, 0) << "round " << round << "\n" << out;
        EXPECT_EQ(cli_e2e::count_like(out, "записей 120, помех #, сохранён"), 4)
            << "round " << round << "\n"
            << out;
    }
}

// A command held up mid-stream (stopped, as by a loaded machine, then let go) loses no record:
// the archive it saves is byte for byte the one a second, undisturbed read saves. (That a
// held-up run takes no missed ticks back to back is the tick pace's own test.) Both reads step
// the engine at the station's 100 ms, so a request is given up after a real second of silence:
// stepped at 10 ms, a simulator held up 110 ms by a busy machine would count as silent.
TEST(CliLineE2E, AStalledRunLosesNoRecord) {
    Sim sim("--archive-records 200 --slow 1:2");
    auto saved_file = [&](const std::string& out) {
        const std::string mark = ", сохранён ";
        const auto at = out.find(mark);
        if (at == std::string::npos) return std::string();
        const auto from = at + mark.size();
        return sim.dir + "/" + out.substr(from, out.find('\n', from) - from);
    };
    const std::string read = "archive --instrument 1 --timeout 120 --tick-ms 100";
    Running cmd(sim.command(read));
    for (int stall = 1; stall <= 3; ++stall) {
        ASSERT_TRUE(cmd.wait_for("прибор 1: принято " + std::to_string(50 * stall) + " из 200"))
            << cmd.output();
        ::kill(cmd.pid(), SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ::kill(cmd.pid(), SIGCONT);
    }
    EXPECT_EQ(cmd.finish(), 0) << cmd.output();
    ASSERT_TRUE(cli_e2e::has_like(cmd.output(), "записей 200, помех #, сохранён")) << cmd.output();
    const std::string file = saved_file(cmd.output());
    const std::string stalled = read_all(file);
    EXPECT_GE(count_of(stalled, "\r\n"), 200) << file;

    int rc = -1;
    const std::string again = sim.ctl_both(read, &rc);
    ASSERT_EQ(rc, 0) << again;
    ASSERT_EQ(saved_file(again), file) << again;
    EXPECT_EQ(stalled, read_all(file)) << cmd.output() << again;
}
