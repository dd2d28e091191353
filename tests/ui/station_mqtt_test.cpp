// SPDX-License-Identifier: GPL-3.0-or-later
// The station publishing to a real broker (Debian's mosquitto): the readings its panels show
// reach a subscriber, closing says offline, and a wrong password is told once while the panels
// go on.
#include <QtTest>
#include <nlohmann/json.hpp>

#include "../core/mqtt_broker.h"
#include "mqtt/mqtt_topics.h"
#include "ui_fixture.h"

using namespace uitest;
using namespace mqtt_test;
using nlohmann::json;

namespace {

// The station's folder with kalvor.ini naming the simulated line and the broker.
void write_folder(const Folder& f, const std::string& com1, const Broker& b,
                  const std::string& password) {
    write_demo_folder(f, com1);
    write_text(f.file(kInstallFileName),
               std::string("service_code=") + kTestService + "\nCOM1=" + com1 + "\n" +
                   b.ini_section(b.password_file(password), "client_id=site-1\n"));
}

}  // namespace

class StationMqttTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init() {
        if (auto why = broker_missing(); !why.empty()) QSKIP(why.c_str());
    }
    void readings_reach_a_subscriber_and_closing_says_offline();
    void a_wrong_password_is_told_once_and_the_panels_go_on();
};

void StationMqttTest::readings_reach_a_subscriber_and_closing_says_offline() {
    Broker b;
    QVERIFY(b.start());
    Subscriber sub(b.port(), "kalvor/#");
    QVERIFY(sub.subscribed());
    DemoLine sim;
    sim.driver.start();
    Folder f;
    write_folder(f, sim.pty->slave_path(), b, kPassword);
    auto r = std::make_unique<Running>();
    QVERIFY(r->start({kTestService}));
    QVERIFY(r->controller().mqtt());
    r->controller().set_tick_interval(10);
    r->action("N9")->trigger();
    QVERIFY(r->engine().connected());

    // Each instrument's readings arrive, with values the simulator sent.
    const DeviceModel& m = r->st->model;
    for (int s = 1; s <= 4; ++s) {
        const std::string topic = instrument_topic("kalvor", m, s, "reading");
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (auto& got : sub.got())
                    if (got.topic == topic) return true;
                return false;
            }(),
            10000);
    }
    const auto polls = [&](int s) {
        return sim.driver.locked([&] { return sim.line.at(s).polls; });
    };
    int checked = 0;
    for (auto& got : sub.on("/reading")) {
        const json j = json::parse(got.payload);
        const int s = j["instrument"];
        bool found = false;
        for (const SimReading& sent : polls(s)) {
            if (sent.damaged) continue;
            bool all = true;
            for (const json& x : j["sensors"]) {
                const std::size_t k = x["sensor"];
                // The shortest decimal of a float reads back to that very float.
                all = all && k <= sent.values.size() && x["value"].is_number() &&
                      static_cast<float>(x["value"].get<double>()) == sent.values[k - 1];
            }
            found = found || all;
        }
        QVERIFY2(found, got.payload.c_str());
        ++checked;
    }
    QVERIFY(checked >= 4);
    // The station's own topic says online and names the object it runs.
    const auto first = sub.got().front();
    QCOMPARE(first.topic, std::string("kalvor/station/site-1"));
    QCOMPARE(json::parse(first.payload)["state"], "online");
    QCOMPARE(json::parse(first.payload)["object"], m.obj.name);
    QVERIFY(r->prompts.messages.isEmpty());

    // Closing the station says offline on its station topic.
    r.reset();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (auto& got : sub.on("kalvor/station/site-1"))
                if (json::parse(got.payload)["state"] == "offline") return true;
            return false;
        }(),
        10000);
}

void StationMqttTest::a_wrong_password_is_told_once_and_the_panels_go_on() {
    Broker b;
    QVERIFY(b.start());
    DemoLine sim;
    sim.driver.start();
    Folder f;
    const std::string wrong = "неверный-пароль";
    write_folder(f, sim.pty->slave_path(), b, wrong);
    Running r;
    QVERIFY(r.start({kTestService}));
    r.controller().set_tick_interval(10);
    r.action("N9")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(r.prompts.messages.size() == 1, kLongWaitMs);
    QVERIFY2(r.prompts.messages[0].contains(QStringLiteral("не принял вход")),
             qPrintable(r.prompts.messages[0]));
    QVERIFY(!r.prompts.messages[0].contains(QString::fromStdString(wrong)));
    // The panels keep showing fresh readings; the refusal is not told again.
    const int polls =
        sim.driver.locked([&] { return static_cast<int>(sim.line.at(2).polls.size()); });
    QTRY_VERIFY_WITH_TIMEOUT(sim.driver.locked([&] {
        return static_cast<int>(sim.line.at(2).polls.size());
    }) > polls + 3,
                             10000);
    QVERIFY(!r.panel(2).field(1)->text().trimmed().isEmpty());
    QCOMPARE(r.prompts.messages.size(), 1);
}

QTEST_MAIN(StationMqttTest)
#include "station_mqtt_test.moc"
