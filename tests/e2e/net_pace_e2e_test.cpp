// SPDX-License-Identifier: GPL-3.0-or-later
// A paced line through Debian's ser2net: the simulator pacing its answers at the line speed on
// a pty, the server in front of it (raw TCP and RFC 2217), kalvorctl at [line] quiet_ms=50 and
// at the default second. The network hands answers over in its own chunks; the station must
// still take every archive record and never take an old answer for a new request.
//
// Sizes are kept small for the suite; the same runs at plant size are commands in README
// ("The line's pace": bench/net_harvest.sh, bench/net_stop_run.sh).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../core/mqtt_broker.h"
#include "net_cli_fixture.h"

namespace {

using namespace netcli;
using e2e::Ser2net;
namespace fs = std::filesystem;

int env_int(const char* name, int def) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : def;
}

std::string paced_station(const SimProcess& sim, const std::string& name, int quiet_ms) {
    const std::string d = sim.station(name);
    if (quiet_ms < 1000)
        std::ofstream(d + "/kalvor.ini") << "[line]\nquiet_ms=" << quiet_ms << "\n";
    return d;
}

int lines_of(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// "2026-12-17T11:30:05+03:00" as milliseconds since the epoch; -1 when it is not such a time.
int64_t iso_ms(const std::string& text) {
    std::tm tm{};
    int sign_h = 0, off_m = 0;
    char sign = '+';
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d%c%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &sign, &sign_h, &off_m) != 9)
        return -1;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const int64_t offset_s = (sign == '-' ? -1 : 1) * (sign_h * 3600 + off_m * 60);
    return (static_cast<int64_t>(::timegm(&tm)) - offset_s) * 1000;
}

// What the simulator's log says each instrument was given, request by request.
struct Sent {
    int64_t t_ms;
    nlohmann::json values;
};
using SentLog = std::map<int, std::vector<Sent>>;

// A reading checked against the log: the request whose answer carried its values (none: a
// value the simulator never sent that instrument), and whether its time is that answer's.
struct Checked {
    int readings = 0, wrong = 0, stale = 0, twice = 0;
    std::set<std::pair<int, std::size_t>> taken;
    std::ostringstream bad;

    // `values`: those of the reading, or their first sensors (a message carries the shown
    // ones); `t_ms`: its time; `slack_ms`: how far that time may be from the answer's.
    void check(const SentLog& sent, int s, const nlohmann::json& values, int64_t t_ms,
               int64_t slack_ms, const std::string& what) {
        ++readings;
        const auto it = sent.find(s);
        std::size_t i = 0;
        const std::size_t n = it == sent.end() ? 0 : it->second.size();
        auto same = [&](const nlohmann::json& v) {
            if (values.size() > v.size()) return false;
            for (std::size_t k = 0; k < values.size(); ++k)
                if (values[k] != v[k]) return false;
            return true;
        };
        while (i < n && !same(it->second[i].values)) ++i;
        if (i == n) {
            ++wrong;
            bad << "not sent: " << what << "\n";
            return;
        }
        if (!taken.insert({s, i}).second) {
            ++twice;
            bad << "twice: " << what << "\n";
        }
        const int64_t off = t_ms - it->second[i].t_ms;
        if (std::llabs(off) > slack_ms) {
            ++stale;
            bad << "dated " << off << " ms from its answer: " << what << "\n";
        }
    }
};

}  // namespace

// "Принять всё" at 1 % byte noise through the server takes every record of every instrument,
// byte for byte as a read over the simulator's own pty saves them; at the paced 50 ms and at
// the default second.
TEST(NetPaceE2E, ReceiveAllAtOnePercentNoiseTakesEveryRecordThroughTheServer) {
    KALVOR_NEED_SER2NET();
    const int records = env_int("KALVOR_HARVEST_RECORDS", 60);
    SimProcess sim("--pace --noise 0.01 --seed 11 --archive-records " + std::to_string(records));
    ASSERT_TRUE(fs::exists(sim.link));
    const std::string local = paced_station(sim, "local", 50);
    int rc = -1;
    const std::string over_pty =
        run(SimProcess::ctl(local, sim.link, "archive --all --timeout 300") + " 2>&1", &rc);
    ASSERT_EQ(rc, 0) << over_pty;
    const auto want = archive_files(local);
    ASSERT_EQ(want.size(), 4u) << over_pty;
    for (const auto& [path, text] : want) EXPECT_EQ(lines_of(text), records) << path;

    struct Case {
        const char* name;
        Ser2net::Accepter kind;
        int quiet_ms;
        const char* only;  // the instruments read (at the default second each record asked
                           // again costs a quiet second: fewer)
    } cases[] = {
        {"raw TCP, 50 ms", Ser2net::Accepter::Raw, 50, "--all"},
        {"RFC 2217, 50 ms", Ser2net::Accepter::Rfc2217, 50, "--all"},
        {"RFC 2217, 1000 ms", Ser2net::Accepter::Rfc2217, 1000, "--instrument 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ser2net server(c.kind, sim.device(), "115200n81");
        ASSERT_TRUE(server.start()) << server.log();
        const std::string net =
            paced_station(sim, std::string("net") + std::to_string(&c - cases), c.quiet_ms);
        const std::string said =
            run(SimProcess::ctl(net, server.url(),
                                std::string("archive ") + c.only + " --timeout 300") +
                    " 2>&1",
                &rc);
        EXPECT_EQ(rc, 0) << said;
        const auto got = archive_files(net);
        EXPECT_EQ(got.size(), c.only == std::string("--all") ? 4u : 1u) << said;
        for (const auto& [path, text] : got) EXPECT_EQ(text, want.at(path)) << path;
        EXPECT_EQ(said.find("слишком много"), std::string::npos) << said;
    }
}

// The station's process is stopped for 7 s again and again while it polls through the server
// (as a starved or suspended machine stops it) and then let go. Every reading it prints is one
// the simulator sent to that instrument (its log says what each request was given), none is
// printed twice, and each carries the time its answer arrived, not the time it was read: no old
// value passes for a new one. With a broker at hand the readings it publishes are checked the
// same way. KALVOR_STOP_ROUNDS sets the number of stops (2 here).
TEST(NetPaceE2E, AStoppedStationPrintsNoOldReadingAsNew) {
    KALVOR_NEED_SER2NET();
    const int rounds = env_int("KALVOR_STOP_ROUNDS", 2);
    SimProcess sim("--pace --noise 0.01 --log sent.log");
    ASSERT_TRUE(fs::exists(sim.link));
    Ser2net server(Ser2net::Accepter::Rfc2217, sim.device(), "115200n81");
    ASSERT_TRUE(server.start()) << server.log();
    const std::string net = paced_station(sim, "net", 50);
    std::unique_ptr<mqtt_test::Broker> broker;
    std::unique_ptr<mqtt_test::Subscriber> sub;
    if (mqtt_test::broker_missing().empty()) {
        broker = std::make_unique<mqtt_test::Broker>();
        ASSERT_TRUE(broker->start());
        sub = std::make_unique<mqtt_test::Subscriber>(broker->port(), "kalvor/#");
        ASSERT_TRUE(sub->subscribed());
        std::ofstream(net + "/kalvor.ini", std::ios::app)
            << broker->ini_section(broker->password_file(mqtt_test::kPassword));
    }
    const std::string printed = net + "/poll.json";
    const pid_t poll = ::fork();
    if (poll == 0) {
        std::string cmd = SimProcess::ctl(net, server.url(), "poll");
        cmd.replace(cmd.find("&& "), 3, "&& exec ");
        cmd += " >" + printed + " 2>" + net + "/poll.err";
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (int r = 0; r < rounds; ++r) {
        ::kill(poll, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::seconds(7));
        ::kill(poll, SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500 + 300 * (r % 4)));
    }
    ::kill(poll, SIGINT);
    int st = 0;
    ::waitpid(poll, &st, 0);

    SentLog sent;
    std::ifstream log(sim.dir + "/sent.log");
    for (std::string line; std::getline(log, line);) {
        const auto j = nlohmann::json::parse(line);
        sent[j["instrument"].get<int>()].push_back({j["t_ms"].get<int64_t>(), j["values"]});
    }
    // Printed times are of the millisecond: within a second of the simulator sending it is the
    // answer of its own request.
    Checked out;
    std::ifstream in(printed);
    for (std::string line; std::getline(in, line);) {
        const auto j = nlohmann::json::parse(line);
        if (!j.contains("values")) continue;  // a poll given up
        out.check(sent, j["instrument"].get<int>(), j["values"], j["t_ms"].get<int64_t>(), 1000,
                  line);
    }
    EXPECT_GE(out.readings, 10);
    EXPECT_EQ(out.wrong, 0) << out.bad.str();
    EXPECT_EQ(out.twice, 0) << out.bad.str();
    EXPECT_EQ(out.stale, 0) << out.bad.str();
    std::cout << "readings " << out.readings << ", wrong " << out.wrong << ", stale " << out.stale
              << ", twice " << out.twice << "\n";
    if (!sub) return;

    // Published: each reading once (QoS 1 may deliver one twice), of the values and the time
    // printed; the message's time is of the second.
    std::set<std::string> seen;
    mqtt_test::wait_until([&] {
        seen.clear();
        for (const auto& r : sub->on("/reading")) seen.insert(r.payload);
        return static_cast<int>(seen.size()) >= out.readings;
    });
    Checked pub;
    for (const std::string& payload : seen) {
        const auto j = nlohmann::json::parse(payload);
        nlohmann::json values = nlohmann::json::array();
        for (const auto& x : j["sensors"]) values.push_back(x["value"]);
        pub.check(sent, j["instrument"].get<int>(), values, iso_ms(j["time"].get<std::string>()),
                  1500, payload);
    }
    EXPECT_EQ(pub.readings, out.readings);
    EXPECT_EQ(pub.wrong, 0) << pub.bad.str();
    EXPECT_EQ(pub.twice, 0) << pub.bad.str();
    EXPECT_EQ(pub.stale, 0) << pub.bad.str();
    std::cout << "published " << pub.readings << ", wrong " << pub.wrong << ", stale " << pub.stale
              << "\n";
}
