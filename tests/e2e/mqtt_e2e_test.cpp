// SPDX-License-Identifier: GPL-3.0-or-later
// kalvorctl publishing to a real broker (Debian's mosquitto) while it polls the simulated
// instruments: what subscribers receive against what kalvorctl printed, a broker stopped in
// the middle of a run, a wrong password, archives, and the last will.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "../core/mqtt_broker.h"
#include "cli_fixture.h"

namespace {

using namespace mqtt_test;
using nlohmann::json;

// Skips the test, with the reason broker_missing gives, whenever that reason is non-empty; the
// do/while(0) wrapper lets the macro stand as one statement followed by a semicolon.
#define NEED_BROKER()                                                       \
    do {                                                                    \
        if (auto why = broker_missing(); !why.empty()) GTEST_SKIP() << why; \
    } while (0)

// kalvorctl running in a folder; its stdout is collected as it comes, its stderr in a file.
class Ctl {
  public:
    // If pipe fails, pid_ stays -1 and no reader thread starts, so wait() then returns -1 without
    // blocking.
    Ctl(const std::string& dir, const std::string& args) : err_(dir + "/ctl-stderr.txt") {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::chdir(dir.c_str());
            ::dup2(fds[1], 1);
            // The child's stderr goes to a file created with mode 0600 and truncated, so err()
            // holds only this run's messages.
            const int e = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(e, 2);
            ::close(fds[0]);
            // The leading exec makes the shell replace itself with kalvorctl, so pid_ is
            // kalvorctl's own pid and signal()/SIGKILL reach it rather than a shell; 127 is the
            // status if execl itself fails.
            const std::string cmd = std::string("exec ") + KALVORCTL_PATH + " " + args;
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The parent has closed its copy of the write end just above; without that the read below
        // would never see end-of-file and wait() would hang on join. Draining continuously also
        // keeps a full pipe from blocking the child's prints.
        reader_ = std::thread([this, fd = fds[0]] {
            char buf[4096];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0) {
                // The lock pairs with out(), which may take a snapshot from the test thread while
                // this thread is still appending.
                std::lock_guard<std::mutex> l(mu_);
                out_.append(buf, static_cast<std::size_t>(n));
            }
            ::close(fd);
        });
    }
    // A test that fails before waiting still leaves no process behind: the child is killed and
    // reaped, and the reader thread is joined.
    ~Ctl() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    // Reaps the child, then joins the reader, which ends once the child's write end is gone.
    // Yields the exit code, or -1 when the child ended by a signal it did not handle; kalvorctl's
    // own handling of SIGINT is what lets a test expect 130 here.
    int wait() {
        int st = 0;
        if (pid_ > 0) ::waitpid(pid_, &st, 0);
        pid_ = -1;
        if (reader_.joinable()) reader_.join();
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    // Only meaningful before wait(), which resets pid_ to -1.
    void signal(int sig) { ::kill(pid_, sig); }
    std::string out() {
        std::lock_guard<std::mutex> l(mu_);
        return out_;
    }
    // Counts newlines printed so far; tests use it as a measure of polling progress while the run
    // is still going.
    int lines() {
        const std::string o = out();
        return static_cast<int>(std::count(o.begin(), o.end(), '\n'));
    }
    // Reads the whole stderr file afresh on each call, so it can be used while the child runs or
    // after it ended.
    std::string err() const {
        std::ifstream f(err_);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

  private:
    std::string err_;
    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex mu_;
    std::string out_;
};

// The demo object with its simulated instruments on a pty, and kalvor.ini with [mqtt].
struct Plant {
    std::string dir, link;
    std::unique_ptr<Ctl> sim;
    // Order matters: demo-files must finish writing demo.dt and pHtip.tp before the simulator
    // starts, and the constructor returns only once the simulator has created the link, so later
    // runs find their port.
    explicit Plant(const std::string& ini_section) {
        char tmpl[] = "/tmp/kalvor-mqtt-e2e-XXXXXX";
        dir = ::mkdtemp(tmpl);
        link = dir + "/line";
        Ctl(dir, "demo-files " + dir).wait();
        std::ofstream(dir + "/kalvor.ini") << "service_code=/zentak\n" << ini_section;
        sim =
            std::make_unique<Ctl>(dir, "simulate --object demo.dt --types pHtip.tp --link " + link);
        wait_until([&] { return std::filesystem::exists(link); });
    }
    ~Plant() {
        // The simulator is killed first, before its folder, with the link and files it uses, is
        // removed.
        sim.reset();
        std::filesystem::remove_all(dir);
    }
    std::unique_ptr<Ctl> ctl(const std::string& args) const {
        // Every run uses the same demo files, the simulator's link as COM1 and 10 ms ticks, after
        // whatever arguments the caller gives.
        return std::make_unique<Ctl>(
            dir, args + " --object demo.dt --types pHtip.tp --port COM1=" + link + " --tick-ms 10");
    }
};

int count(const std::string& text, const std::string& part) {
    int n = 0;
    // The search restarts one character after each hit, so overlapping hits count: count("aaa",
    // "aa") is 2.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

using Values = std::vector<double>;

// The readings kalvorctl printed, by instrument.
std::map<int, std::vector<Values>> printed(const std::string& out) {
    std::map<int, std::vector<Values>> by;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // Each stdout line must be JSON; a line that is not makes json::parse throw and fails the
        // test. Lines without "values" are skipped.
        const json j = json::parse(line);
        if (!j.contains("values")) continue;
        Values v;
        for (const json& x : j["values"]) v.push_back(x.get<double>());
        by[j["instrument"].get<int>()].push_back(v);
    }
    return by;
}

// The readings a subscriber received (each payload once: QoS 1 may deliver twice), by
// instrument; each holds the values of the shown sensors.
std::map<int, std::vector<Values>> received(Subscriber& sub) {
    std::map<int, std::vector<Values>> by;
    std::set<std::string> seen;
    for (const Received& r : sub.on("/reading")) {
        // A payload identical to one already seen is dropped as a QoS 1 duplicate.
        if (!seen.insert(r.payload).second) continue;
        const json j = json::parse(r.payload);
        Values v;
        for (const json& s : j["sensors"]) v.push_back(s["value"].get<double>());
        by[j["instrument"].get<int>()].push_back(v);
    }
    return by;
}

std::size_t total(const std::map<int, std::vector<Values>>& by) {
    std::size_t n = 0;
    for (auto& [k, v] : by) n += v.size();
    return n;
}

// Every printed reading was received with the same values, and nothing else: the printed
// lines carry every sensor of the instrument, the messages its shown ones.
void expect_same(const std::map<int, std::vector<Values>>& out,
                 const std::map<int, std::vector<Values>>& got, bool in_order) {
    // Totals are compared first so that an extra or missing message fails before the
    // per-instrument checks.
    ASSERT_EQ(total(got), total(out));
    for (const auto& [inst, readings] : out) {
        ASSERT_TRUE(got.count(inst)) << "instrument " << inst;
        std::vector<Values> want = readings, have = got.at(inst);
        ASSERT_EQ(have.size(), want.size()) << "instrument " << inst;
        for (std::size_t i = 0; i < want.size(); ++i) {
            // The printed reading is cut to the received length: printed {7.1, 20.5, 3} against
            // received {7.1, 20.5} compares {7.1, 20.5}. This holds only while the shown sensors
            // are the first ones.
            ASSERT_LE(have[i].size(), want[i].size());
            want[i].resize(have[i].size());
        }
        // With in_order false both lists are sorted, so only the same set of readings is required,
        // not their delivery order.
        if (!in_order) {
            std::sort(want.begin(), want.end());
            std::sort(have.begin(), have.end());
        }
        EXPECT_EQ(have, want) << "instrument " << inst;
    }
}

}  // namespace

TEST(MqttE2E, PollPublishesTheReadingsItPrints) {
    NEED_BROKER();
    Broker b;
    ASSERT_TRUE(b.start());
    Subscriber sub(b.port(), "kalvor/#");
    ASSERT_TRUE(sub.subscribed());
    Plant plant(b.ini_section(b.password_file(kPassword)));
    // Three cycles over four instruments; the received readings must match the printed ones in
    // order.
    auto run = plant.ctl("poll --cycles 3");
    ASSERT_EQ(run->wait(), 0) << run->err();
    const auto out = printed(run->out());
    ASSERT_EQ(out.size(), 4u) << run->out();
    ASSERT_TRUE(wait_until([&] { return total(received(sub)) >= total(out); }));
    expect_same(out, received(sub), true);

    const std::string err = run->err();
    // Publishing is announced once on stderr, and the password appears nowhere in it.
    EXPECT_EQ(count(err, "публикация на брокер"), 1) << err;
    EXPECT_EQ(count(err, kPassword), 0);
    // The run said online on its station topic and offline when it ended.
    ASSERT_TRUE(wait_until([&] { return sub.on("-ctl").size() >= 2; }));
    const auto station = sub.on("-ctl");
    EXPECT_EQ(json::parse(station.front().payload)["state"], "online");
    EXPECT_EQ(json::parse(station.back().payload)["state"], "offline");
}

TEST(MqttE2E, ABrokerStoppedForTenSecondsGetsTheGapWhenItIsBack) {
    NEED_BROKER();
    // The subscriber below has a fixed client id, so with the persistent session the broker holds
    // its subscription across the stop and start.
    Broker b(true);  // the subscriber's session outlives the restart
    ASSERT_TRUE(b.start());
    Subscriber sub(b.port(), "kalvor/+/+/reading", "e2e-watch");
    ASSERT_TRUE(sub.subscribed());
    Plant plant(b.ini_section(b.password_file(kPassword)));
    auto run = plant.ctl("poll");
    ASSERT_TRUE(wait_until([&] { return total(received(sub)) >= 4; })) << run->err();

    b.stop();
    // The printed line counts before and after the ten seconds show that polling went on while the
    // broker was down; every line printed by at_start must later be delivered.
    const int at_stop = run->lines();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const int at_start = run->lines();
    EXPECT_GT(at_start, at_stop + 8) << "polling must go on while the broker is away";
    ASSERT_TRUE(b.start());
    ASSERT_TRUE(
        wait_until([&] { return static_cast<int>(total(received(sub))) >= at_start; }, 20000))
        << "received " << total(received(sub)) << " of " << at_start << "\n"
        << run->err();
    run->signal(SIGINT);
    // 130 is the exit status kalvorctl reports after SIGINT.
    EXPECT_EQ(run->wait(), 130);
    const auto out = printed(run->out());
    ASSERT_TRUE(wait_until([&] { return total(received(sub)) >= total(out); }));
    // Delivery is compared out of order, because readings held during the outage can arrive
    // interleaved with new ones.
    expect_same(out, received(sub), false);

    const std::string err = run->err();
    // Exactly one outage and one recovery are reported, and no reading is reported as dropped.
    EXPECT_EQ(count(err, "недоступен"), 1) << err;
    EXPECT_EQ(count(err, "восстановлена"), 1) << err;
    EXPECT_EQ(count(err, "отброшено"), 0) << err;
}

TEST(MqttE2E, AWrongPasswordLeavesPollingAndFilesAlone) {
    NEED_BROKER();
    Broker b;
    ASSERT_TRUE(b.start());
    const std::string wrong = "чужой-пароль-9";
    Plant plant(b.ini_section(b.password_file(wrong)));
    struct Case {
        const char* args;
        const char* shows;
    } cases[] = {{"poll --cycles 2", ""}, {"archive --instrument 1 --timeout 60", "сохранён "}};
    for (const Case& c : cases) {
        auto run = plant.ctl(c.args);
        // The line work is done in full; nothing reached the broker, which the status says.
        EXPECT_EQ(run->wait(), 3) << c.args << "\n" << run->err();
        const std::string err = run->err();
        EXPECT_EQ(count(err, "не принял вход"), 1) << err;
        EXPECT_EQ(count(err + run->out(), wrong), 0) << "the password is never shown";
        if (*c.shows) {
            const auto at = err.find(c.shows);
            ASSERT_NE(at, std::string::npos) << err;
            const std::size_t from = at + std::strlen(c.shows);
            // The file name runs from after the marker to the end of that stderr line.
            const std::string file = err.substr(from, err.find('\n', at) - from);
            EXPECT_TRUE(std::filesystem::exists(plant.dir + "/" + file)) << file;
        } else {
            EXPECT_EQ(printed(run->out()).size(), 4u) << run->out();
        }
    }
}

// An [mqtt] section that cannot work: poll does its line work in full, says why, and ends
// with status 3, so that an unattended wrapper learns that nothing reached the broker. A FIFO
// where a file is read is refused at once instead of waiting for a writer.
TEST(MqttE2E, PublishingThatCannotWorkEndsWithItsOwnStatus) {
    // No broker is needed: free_port supplies a port nobody listens on, and the FIFO tests that
    // reading stops at once.
    char tmpl[] = "/tmp/kalvor-mqtt-files-XXXXXX";
    const std::string files = ::mkdtemp(tmpl);
    ASSERT_EQ(::mkfifo((files + "/fifo").c_str(), 0600), 0);
    const std::string no_broker =
        "[mqtt]\nhost=127.0.0.1\nport=" + std::to_string(free_port()) + "\n";
    struct Row {
        std::string section;
        const char* says;
    } rows[] = {
        {no_broker + "user=u\npassword_file=" + files + "/missing\n", "файл пароля не прочитан"},
        {no_broker + "user=u\npassword_file=" + files + "/fifo\n", "канал (FIFO), не обычный файл"},
        {no_broker + "ca_file=" + files + "/fifo\n", "канал (FIFO), не обычный файл"},
        {no_broker, "не отправлено сообщений"},
    };
    for (const Row& r : rows) {
        // Each row gets a fresh Plant, so its own kalvor.ini is the only one in play.
        Plant plant(r.section);
        auto run = plant.ctl("poll --cycles 2");
        EXPECT_EQ(run->wait(), 3) << r.section << "\n" << run->err();
        EXPECT_EQ(printed(run->out()).size(), 4u) << run->out();
        EXPECT_NE(run->err().find(r.says), std::string::npos) << r.section << "\n" << run->err();
    }
    std::filesystem::remove_all(files);
}

TEST(MqttE2E, AnArchiveIsAnnouncedWithItsRecords) {
    NEED_BROKER();
    Broker b;
    ASSERT_TRUE(b.start());
    Subscriber sub(b.port(), "kalvor/#");
    ASSERT_TRUE(sub.subscribed());
    // qos=1 is appended to the section; the run asks for the archive records to be published as
    // well.
    Plant plant(b.ini_section(b.password_file(kPassword), "qos=1\n"));
    auto run = plant.ctl("archive --instrument 1 --publish-records --timeout 60");
    ASSERT_EQ(run->wait(), 0) << run->err();
    ASSERT_TRUE(wait_until([&] { return sub.on("/archive").size() == 1; }));
    const json a = json::parse(sub.on("/archive")[0].payload);
    const std::string err = run->err();
    // The stderr summary must carry the same record count and file name as the /archive message.
    EXPECT_TRUE(cli_e2e::has_like(err, "записей " + std::to_string(a["records"].get<int>()) +
                                           ", помех #, сохранён " + a["file"].get<std::string>()))
        << a.dump() << "\n"
        << err;
    EXPECT_GT(a["records"].get<int>(), 1);
    EXPECT_TRUE(a["first"].is_string());
    int records = 0;
    // Records are split over several /archive/records messages; their array sizes are summed until
    // the announced count is reached, and the EXPECT_EQ then checks that no more arrived.
    ASSERT_TRUE(wait_until([&] {
        records = 0;
        for (auto& r : sub.on("/archive/records"))
            records += static_cast<int>(json::parse(r.payload)["records"].size());
        return records >= a["records"].get<int>();
    }));
    EXPECT_EQ(records, a["records"].get<int>());
}

TEST(MqttE2E, TheLastWillMarksAKilledRunOffline) {
    NEED_BROKER();
    Broker b;
    ASSERT_TRUE(b.start());
    Subscriber sub(b.port(), "kalvor/station/+");
    ASSERT_TRUE(sub.subscribed());
    Plant plant(b.ini_section(b.password_file(kPassword), "client_id=site-7\n"));
    auto run = plant.ctl("poll");
    // The first station message is the online one published on connect; its topic carries the
    // configured client id with -ctl appended.
    ASSERT_TRUE(wait_until([&] { return sub.got().size() == 1; })) << run->err();
    EXPECT_NE(sub.got()[0].topic.find("/station/site-7-ctl"), std::string::npos);
    // SIGKILL gives kalvorctl no chance to publish offline itself, so the second message must come
    // from the will the broker holds.
    run->signal(SIGKILL);
    run->wait();
    ASSERT_TRUE(wait_until([&] { return sub.got().size() == 2; }));
    EXPECT_EQ(json::parse(sub.got()[1].payload)["state"], "offline");
    // It stays on the broker for whoever looks later.
    Subscriber late(b.port(), "kalvor/station/+");
    ASSERT_TRUE(late.subscribed());
    ASSERT_TRUE(wait_until([&] { return late.got().size() == 1; }));
    EXPECT_TRUE(late.got()[0].retained);
    EXPECT_EQ(json::parse(late.got()[0].payload)["state"], "offline");
}
