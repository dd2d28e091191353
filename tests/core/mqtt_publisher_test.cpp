// SPDX-License-Identifier: GPL-3.0-or-later
// The publisher against a real broker (Debian's mosquitto): what subscribers receive, a wrong
// password, a broker that is down at the start or goes away, and the queue's bound.
#include "mqtt/mqtt_publisher.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "mqtt/mqtt_topics.h"
#include "mqtt_broker.h"
#include "sim/demo_files.h"

using namespace kalvor;
using namespace mqtt_test;
using nlohmann::json;

namespace {

// The skip must expand inside the test body, because GTEST_SKIP returns from the function it
// appears in. A helper function would only return from itself. The do/while(0) lets the macro
// stand as one statement.
#define NEED_BROKER()                                                       \
    do {                                                                    \
        if (auto why = broker_missing(); !why.empty()) GTEST_SKIP() << why; \
    } while (0)

// Each test builds its own Plant so that model changes made through poll stay within that test.
struct Plant {
    DeviceModel m;
    Plant() {
        make_demo_types(m);
        make_demo_object(m);
        nach_zap(m, 1);
    }
    // Connects over loopback to the broker's own port. The password file is written by the broker
    // helper from the given password. The default queue_limit of 10000 is far above what any test
    // sends, so only the bound test reaches it.
    MqttSettings settings(const Broker& b, const std::string& password, int queue_limit = 10000) {
        MqttSettings s;
        s.host = "127.0.0.1";
        s.port = b.port();
        s.user = kUser;
        s.password_file = b.password_file(password);
        s.queue_limit = queue_limit;
        return s;
    }
    // A decoded poll of instrument 1 whose first value is `v`.
    EngineEvent poll(float v) {
        // The event carries only the instrument number, so the value is put into the model first.
        // The publisher then reads it from there: poll(7.25f) leads to a reading whose first
        // sensor value is 7.25.
        m.slots[1].val[1] = v;
        return ev::PollDecoded{1, 0};
    }
};

struct Told {
    std::vector<std::string> lines;
    std::vector<MqttNoticeKind> kinds;
    // Notices only come out of service(). Passing take to wait_until therefore both drives the
    // publisher and records what it told, in order.
    void take(MqttPublisher& p) {
        for (auto& n : p.service()) {
            lines.push_back(n.text);
            kinds.push_back(n.kind);
        }
    }
    // Adds one per line that contains part, however often it occurs in that line.
    int count(const std::string& part) const {
        int n = 0;
        for (auto& l : lines) n += l.find(part) != std::string::npos;
        return n;
    }
};

// Reads sensors[0].value from the reading's JSON. Throws if the payload lacks that path.
double first_value(const Received& r) {
    return json::parse(r.payload)["sensors"][0]["value"].get<double>();
}

}  // namespace

// Shows which events become retained states and which become readings. Shows what a subscriber
// joining late receives. Shows that destroying the publisher announces offline.
TEST(MqttPublisher, ReadingsAndRetainedStatesReachSubscribers) {
    NEED_BROKER();
    Broker b;
    ASSERT_TRUE(b.start());
    Subscriber sub(b.port(), "kalvor/#");
    ASSERT_TRUE(sub.subscribed());
    Plant p;
    auto pub = MqttPublisher::start(p.settings(b, kPassword), p.m, "test-station");
    ASSERT_TRUE(pub) << pub.error();
    Told told;
    ASSERT_TRUE(
        wait_until([&] { return (*pub)->counts().connected; }, 10000, [&] { told.take(**pub); }));
    (*pub)->on_event(p.poll(7.25f));
    (*pub)->on_event(p.poll(7.5f));
    (*pub)->on_event(ev::PollDecoded{2, 0});
    (*pub)->on_event(ev::PollGaveUp{2});
    (*pub)->on_event(ev::PollGaveUp{2});  // no change: not published again
    (*pub)->on_event(ev::PortLost{});
    // Waits for five state messages. The second identical PollGaveUp must add none, or the count
    // would pass five.
    ASSERT_TRUE(
        wait_until([&] { return sub.on("/state").size() == 5; }, 10000, [&] { told.take(**pub); }));
    // One reading per PollDecoded: two for instrument 1 and one for instrument 2.
    ASSERT_TRUE(wait_until([&] { return sub.on("/reading").size() == 3; }));
    const auto readings = sub.on("/reading");
    EXPECT_EQ(first_value(readings[0]), 7.25);
    EXPECT_EQ(first_value(readings[1]), 7.5);
    const std::string one = instrument_topic("kalvor", p.m, 1, "");
    EXPECT_EQ(readings[0].topic, one + "reading");
    EXPECT_EQ(told.count("публикация на брокер"), 1);
    // Exactly one notice over the whole run: the publishing notice, with no outage in between.
    EXPECT_EQ(told.kinds, std::vector{MqttNoticeKind::Publishing});

    // A subscriber that comes later gets each instrument's last state and the station's.
    Subscriber late(b.port(), "kalvor/#");
    ASSERT_TRUE(late.subscribed());
    // At least the two instruments' states and the station's own state must be retained.
    ASSERT_TRUE(wait_until([&] { return late.got().size() >= 3; }));
    std::map<std::string, std::string> retained;
    for (auto& r : late.got()) {
        EXPECT_TRUE(r.retained) << r.topic;
        // A map keeps the last state per topic, so duplicates would overwrite rather than add.
        retained[r.topic] = json::parse(r.payload)["state"];
    }
    EXPECT_EQ(retained[one + "state"], "port_lost");
    EXPECT_EQ(retained[instrument_topic("kalvor", p.m, 2, "state")], "port_lost");
    EXPECT_EQ(retained[station_topic("kalvor", "test-station")], "online");
    // Readings are not retained, so a late subscriber gets none of them.
    EXPECT_EQ(late.on("/reading").size(), 0u);

    // Closing says offline on the station topic.
    pub->reset();
    // The earlier subscriber is used because it was connected when the publisher went away.
    ASSERT_TRUE(wait_until([&] {
        for (auto& r : sub.on("/station/test-station"))
            if (json::parse(r.payload)["state"] == "offline") return true;
        return false;
    }));
}

TEST(MqttPublisher, AWrongPasswordIsToldOnceAndNeverShown) {
    NEED_BROKER();
    Broker b;
    ASSERT_TRUE(b.start());
    Plant p;
    const std::string wrong = "не-тот-пароль-42";
    const MqttSettings s = p.settings(b, wrong);
    ::chmod(s.password_file.c_str(), 0644);
    auto pub = MqttPublisher::start(s, p.m, "test-station");
    ASSERT_TRUE(pub) << pub.error();
    Told told;
    ASSERT_TRUE(wait_until([&] { return told.count("не принял вход") > 0; }, 10000,
                           [&] { told.take(**pub); }));
    // Readings sent while the login is refused only add to the queue; they bring no new notice.
    for (int i = 0; i < 5; ++i) (*pub)->on_event(p.poll(7.0f + i));
    told.take(**pub);
    EXPECT_EQ(told.count("не принял вход"), 1);
    // A password file readable by everyone is told too, once.
    EXPECT_EQ(told.count("chmod 600"), 1);
    EXPECT_EQ(told.count("неверное имя пользователя или пароль"), 1);
    // No notice text may contain the password itself.
    for (auto& l : told.lines) EXPECT_EQ(l.find(wrong), std::string::npos) << l;
    EXPECT_EQ(told.kinds, (std::vector{MqttNoticeKind::PasswordFileOpen, MqttNoticeKind::Refused}));
    const auto c = (*pub)->counts();
    EXPECT_FALSE(c.connected);
    EXPECT_EQ(c.acked, 0);
    EXPECT_EQ(c.queued, 6);  // the state and five readings wait
}

// Needs no broker, since every case fails before a connection is tried.
TEST(MqttPublisher, SetUpMistakesAreRefusedBeforeConnecting) {
    Plant p;
    MqttSettings none;
    EXPECT_FALSE(MqttPublisher::start(none, p.m, "x"));
    MqttSettings s;
    s.host = "127.0.0.1";
    s.password_file = "/nonexistent/pw";
    auto r = MqttPublisher::start(s, p.m, "x");
    ASSERT_FALSE(r);
    // With both the user and a readable password file missing, the error names the user. So the
    // user is checked before the file.
    EXPECT_NE(r.error().find("user"), std::string::npos) << r.error();
    s.user = "station";
    r = MqttPublisher::start(s, p.m, "x");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("/nonexistent/pw"), std::string::npos) << r.error();
}

// With a bound of 5 and the broker down, 1 state plus 12 readings make 13 messages. The oldest 8
// are dropped, leaving readings 8 to 12.
TEST(MqttPublisher, ADownBrokerKeepsTheNewestMessagesWithinTheBound) {
    NEED_BROKER();
    Broker b;  // not started yet
    Plant p;
    auto pub = MqttPublisher::start(p.settings(b, kPassword, 5), p.m, "test-station");
    ASSERT_TRUE(pub) << pub.error();
    Told told;
    ASSERT_TRUE(
        wait_until([&] { return told.count("недоступен") > 0; }, 10000, [&] { told.take(**pub); }));
    for (int i = 1; i <= 12; ++i) (*pub)->on_event(p.poll(static_cast<float>(i)));
    told.take(**pub);
    auto c = (*pub)->counts();
    EXPECT_EQ(c.queued, 5);
    EXPECT_EQ(c.dropped, 8);  // the state and the first seven readings
    // The full queue is told once, not once per dropped message.
    EXPECT_EQ(told.count("очередь заполнена"), 1);

    // The subscriber is in place before the next take, so it sees everything the publisher sends
    // after reconnecting.
    ASSERT_TRUE(b.start());
    Subscriber sub(b.port(), "kalvor/#");
    ASSERT_TRUE(sub.subscribed());
    // Nothing is handed over until the publisher is serviced, so the subscriber misses none.
    ASSERT_TRUE(wait_until([&] { return sub.on("/reading").size() == 5; }, 15000,
                           [&] { told.take(**pub); }));
    std::vector<double> got;
    for (auto& r : sub.on("/reading")) got.push_back(first_value(r));
    EXPECT_EQ(got, (std::vector<double>{8, 9, 10, 11, 12}));
    EXPECT_EQ(told.count("недоступен"), 1);
    EXPECT_EQ(told.count("восстановлена"), 1);
    ASSERT_GE(told.kinds.size(), 3u);
    // Only the first three notices are checked, in order: down, then queue full, then back again.
    EXPECT_EQ(std::vector(told.kinds.begin(), told.kinds.begin() + 3),
              (std::vector{MqttNoticeKind::Down, MqttNoticeKind::QueueFull,
                           MqttNoticeKind::Reconnected}));
    // The retained state of instrument 1 was sent again on connecting.
    ASSERT_TRUE(wait_until([&] { return sub.on("/state").size() == 1; }));
}

// Messages made while a once-connected broker is away are kept and delivered in order when it
// returns.
TEST(MqttPublisher, ABrokerThatGoesAwayGetsTheGapOnItsReturn) {
    NEED_BROKER();
    Broker b;
    ASSERT_TRUE(b.start());
    Plant p;
    auto pub = MqttPublisher::start(p.settings(b, kPassword), p.m, "test-station");
    ASSERT_TRUE(pub) << pub.error();
    Told told;
    ASSERT_TRUE(
        wait_until([&] { return (*pub)->counts().connected; }, 10000, [&] { told.take(**pub); }));
    (*pub)->on_event(p.poll(1));
    // Waits until the broker has acknowledged three messages, so nothing from before the outage is
    // still pending when it stops.
    ASSERT_TRUE(
        wait_until([&] { return (*pub)->counts().acked == 3; }, 10000, [&] { told.take(**pub); }));
    b.stop();
    ASSERT_TRUE(
        wait_until([&] { return !(*pub)->counts().connected; }, 10000, [&] { told.take(**pub); }));
    // These three readings arrive while disconnected. The bound of 10000 keeps them all, which is
    // why dropped stays 0.
    for (int i = 2; i <= 4; ++i) (*pub)->on_event(p.poll(static_cast<float>(i)));
    told.take(**pub);
    EXPECT_EQ(told.count("недоступен"), 1);
    ASSERT_TRUE(b.start());
    Subscriber sub(b.port(), "kalvor/#");
    ASSERT_TRUE(sub.subscribed());
    ASSERT_TRUE(wait_until([&] { return sub.on("/reading").size() == 3; }, 15000,
                           [&] { told.take(**pub); }));
    std::vector<double> got;
    for (auto& r : sub.on("/reading")) got.push_back(first_value(r));
    EXPECT_EQ(got, (std::vector<double>{2, 3, 4}));
    EXPECT_EQ(told.count("восстановлена"), 1);
    EXPECT_EQ(told.count("chmod"), 0);  // its password file is the owner's alone
    EXPECT_EQ(told.kinds, (std::vector{MqttNoticeKind::Publishing, MqttNoticeKind::Down,
                                       MqttNoticeKind::Reconnected}));
    EXPECT_EQ((*pub)->counts().dropped, 0);
}

// The station's choice between a message box and the status line follows the notice's kind.
TEST(MqttPublisher, SetUpTroubleNeedsAMessageBoxAndLaterOutagesTheStatusLine) {
    using K = MqttNoticeKind;
    // connected_ever tells whether the publisher had connected before the notice. box is the
    // expected answer.
    struct Case {
        K kind;
        bool connected_ever, box;
    } cases[] = {
        {K::Refused, false, true},
        {K::Refused, true, true},
        {K::Down, false, true},
        {K::Down, true, false},
        {K::Publishing, false, false},
        {K::Reconnected, true, false},
        {K::QueueFull, false, false},
        {K::QueueFull, true, false},
        {K::PasswordFileOpen, false, false},
    };
    // The failure message prints the row's kind and flag to show which case failed. In this table
    // Refused always wants a box, and Down wants one only before a first connection. The other
    // kinds never want one.
    for (const Case& c : cases)
        EXPECT_EQ(mqtt_notice_needs_box(c.kind, c.connected_ever), c.box)
            << static_cast<int>(c.kind) << " " << c.connected_ever;
}

// Each CA file gets its own publisher and Plant, named after the file, so the two runs share no
// state.
TEST(MqttPublisher, TlsTrustsOnlyTheConfiguredCa) {
    NEED_BROKER();
    Broker b(false, true);
    if (!b.tls_ready()) GTEST_SKIP() << "openssl не смог сделать сертификаты: тест TLS пропущен";
    // Makes a second CA under the name other. The broker's certificate is not signed by it, so it
    // must fail verification.
    ASSERT_TRUE(make_certificates(b.dir(), "other", false));
    ASSERT_TRUE(b.start());
    struct Case {
        const char* ca;
        bool trusted;
    } cases[] = {{"plant-ca.crt", true}, {"other-ca.crt", false}};
    for (const Case& c : cases) {
        Plant p;
        MqttSettings s = p.settings(b, kPassword);
        s.ca_file = b.dir() + "/" + c.ca;
        auto pub = MqttPublisher::start(s, p.m, std::string("tls-") + c.ca);
        ASSERT_TRUE(pub) << pub.error();
        Told told;
        // Waits for the first notice, which decides the case either way.
        ASSERT_TRUE(
            wait_until([&] { return !told.lines.empty(); }, 10000, [&] { told.take(**pub); }))
            << c.ca;
        if (c.trusted) {
            EXPECT_EQ(told.count("публикация на брокер"), 1) << told.lines[0];
            (*pub)->on_event(p.poll(7.5f));
            // After the poll, three acknowledged messages show that publishing over TLS really
            // went through, beyond connecting.
            ASSERT_TRUE(wait_until([&] { return (*pub)->counts().acked == 3; }, 10000,
                                   [&] { told.take(**pub); }));
        } else {
            // An untrusted CA is reported as the broker being unavailable with a TLS error, and
            // the publisher stays disconnected.
            EXPECT_EQ(told.count("недоступен (ошибка TLS"), 1) << told.lines[0];
            EXPECT_FALSE((*pub)->counts().connected);
        }
    }
}
