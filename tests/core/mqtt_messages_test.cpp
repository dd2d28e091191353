// SPDX-License-Identifier: GPL-3.0-or-later
// The [mqtt] settings, topic names and JSON payloads of what is published to a broker.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "archive/archive_store.h"
#include "model/install_settings.h"
#include "mqtt/mqtt_payloads.h"
#include "mqtt/mqtt_topics.h"
#include "sim/demo_files.h"

using namespace kalvor;
using nlohmann::json;

TEST(MqttSettings, TheSectionIsReadAndItsMistakesAreToldByLine) {
    std::vector<std::string> warnings;
    // Keys before the first section header are top-level, so service_code is "/a", and the later
    // one under the unknown [radio] does not override it. Blanks around = are trimmed. A bad value
    // keeps the default, so qos stays 1, and like an unknown key or section it adds one warning.
    const InstallSettings s = parse_install_settings(
        "service_code=/a\n"
        "[mqtt]\n"
        "host = broker.plant\n"
        "port=8883\n"
        "client_id=site-3\n"
        "topic_prefix=water/site3\n"
        "user=station\n"
        "password_file=/etc/kalvor/mqtt.pw\n"
        "ca_file=/etc/kalvor/ca.pem\n"
        "qos=3\n"  // out of range: the default stays
        "queue_limit=500\n"
        "colour=red\n"  // unknown in the section
        "[radio]\n"     // unknown section: its keys are not read anywhere
        "service_code=/b\n",
        &warnings);
    EXPECT_EQ(s.service_code, "/a");
    EXPECT_TRUE(s.mqtt.enabled());
    EXPECT_EQ(s.mqtt.host, "broker.plant");
    EXPECT_EQ(s.mqtt.port, 8883);
    EXPECT_EQ(s.mqtt.client_id, "site-3");
    EXPECT_EQ(s.mqtt.topic_prefix, "water/site3");
    EXPECT_EQ(s.mqtt.user, "station");
    EXPECT_EQ(s.mqtt.password_file, "/etc/kalvor/mqtt.pw");
    EXPECT_EQ(s.mqtt.ca_file, "/etc/kalvor/ca.pem");
    EXPECT_EQ(s.mqtt.qos, 1);
    EXPECT_EQ(s.mqtt.queue_limit, 500);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_NE(warnings[0].find("строка 10"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("qos"), std::string::npos);
    EXPECT_NE(warnings[1].find("colour"), std::string::npos);
    EXPECT_NE(warnings[2].find("[radio]"), std::string::npos);

    // Without the section, publishing is off.
    EXPECT_FALSE(parse_install_settings("service_code=/a\n", nullptr).mqtt.enabled());
}

TEST(MqttSettings, RefusedValues) {
    struct Case {
        const char* key;
        const char* value;
    } cases[] = {{"port", "0"},          {"port", "65536"},       {"port", "18 83"},
                 {"qos", "-1"},          {"queue_limit", "0"},    {"keepalive", "x"},
                 {"topic_prefix", ""},   {"topic_prefix", "a/#"}, {"topic_prefix", "a/+/b"},
                 {"topic_prefix", "/a"}, {"topic_prefix", "a/"}};
    // Every value here is refused: set_mqtt_key returns true and leaves port, qos, queue_limit and
    // topic_prefix at their defaults. Port 0 and 65536 and a port with an inner blank are refused.
    // So are an empty prefix, one holding + or #, and one starting or ending with a slash.
    for (const Case& c : cases) {
        MqttSettings s;
        const MqttSettings before = s;
        EXPECT_TRUE(set_mqtt_key(s, c.key, c.value)) << c.key << "=" << c.value;
        EXPECT_EQ(s.port, before.port);
        EXPECT_EQ(s.qos, before.qos);
        EXPECT_EQ(s.queue_limit, before.queue_limit);
        EXPECT_EQ(s.topic_prefix, before.topic_prefix);
    }
}

TEST(MqttTopics, NamesBecomeSafeSingleLevels) {
    struct Case {
        std::string name, level;
    } cases[] = {
        {"Отстойник", "Отстойник"},
        {"pH/1", "pH_1"},
        {"a+b#c", "a_b_c"},
        {"  Сброс 2  ", "Сброс 2"},
        {"$SYS", "_SYS"},
        {std::string("a\x01\x7f"
                     "b"),
         "a__b"},
        {"\xff\xfe"
         "x",
         "__x"},        // not UTF-8
        {"\xd0", "_"},  // a cut two-byte sequence
        {"   ", "FALLBACK"},
        {"", "FALLBACK"},
    };
    // topic_level trims outer blanks, turns /, + and # into _, and replaces a leading $. Each
    // control byte, and each byte that is not valid UTF-8, becomes one _, a cut sequence included.
    // A name that is blank after trimming gives the fallback.
    for (const Case& c : cases) EXPECT_EQ(topic_level(c.name, "FALLBACK"), c.level) << c.name;
}

TEST(MqttTopics, EveryInstrumentGetsTopicsOfItsOwn) {
    DeviceModel m;
    make_demo_types(m);
    make_demo_object(m);
    m.obj.name = "Цех/2";
    m.slots[1].name = "pH";
    m.slots[2].name = "pH";
    m.slots[3].name = "";
    m.slots[4].name = "#";
    // Each level is cleaned like topic_level, so "Цех/2" becomes "Цех_2" and "#" becomes "_". The
    // second instrument named pH gets "-2", and the unnamed slot 3 falls back to "3". A prefix
    // containing a slash is used as is.
    EXPECT_EQ(instrument_topic("kalvor", m, 1, "reading"), "kalvor/Цех_2/pH/reading");
    EXPECT_EQ(instrument_topic("kalvor", m, 2, "state"), "kalvor/Цех_2/pH-2/state");
    EXPECT_EQ(instrument_topic("kalvor", m, 3, "archive"), "kalvor/Цех_2/3/archive");
    EXPECT_EQ(instrument_topic("w/s", m, 4, "reading"), "w/s/Цех_2/_/reading");
    EXPECT_EQ(station_topic("w/s", "kalvor-pc/1"), "w/s/station/kalvor-pc_1");
    m.obj.name = "";
    EXPECT_EQ(object_topic("kalvor", m), "kalvor/object");
}

namespace {
struct ZoneGuard {
    explicit ZoneGuard(const char* tz) {
        // The old TZ is copied before setenv, which may invalidate the pointer getenv returned.
        // The destructor restores or removes it and calls tzset, so a zone set by one case does
        // not leak into the next.
        if (const char* old = ::getenv("TZ")) old_ = old, had_ = true;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ZoneGuard() {
        if (had_)
            ::setenv("TZ", old_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    std::string old_;
    bool had_ = false;
};
}  // namespace

TEST(MqttPayloads, TimesCarryTheLocalOffset) {
    struct Case {
        const char* tz;
        std::time_t t;
        const char* text;
    } cases[] = {
        {"UTC0", 0, "1970-01-01T00:00:00+00:00"},
        {"MSK-3", 1700000000, "2023-11-15T01:13:20+03:00"},
        {"IST-5:30", 1700000000, "2023-11-15T03:43:20+05:30"},
        {"EST5", 1700000000, "2023-11-14T17:13:20-05:00"},
    };
    for (const Case& c : cases) {
        ZoneGuard z(c.tz);
        EXPECT_EQ(iso_local(c.t), c.text) << c.tz;
    }
    // An archive stamp is a wall time: its offset is the one in force on that day.
    ZoneGuard z("CET-1CEST,M3.5.0,M10.5.0/3");
    double winter = 0, summer = 0;
    // parse_stamp turns a "dd.mm.yy  hh:mm" stamp into a day count. iso_local_days then applies
    // the offset in force on that day: +01:00 for the winter stamp and +02:00 for the summer one
    // under this rule.
    ASSERT_TRUE(parse_stamp("15.01.24  10:30", winter));
    ASSERT_TRUE(parse_stamp("15.07.24  10:30", summer));
    EXPECT_EQ(iso_local_days(winter), "2024-01-15T10:30:00+01:00");
    EXPECT_EQ(iso_local_days(summer), "2024-07-15T10:30:00+02:00");
}

TEST(MqttPayloads, AReadingCarriesEveryShownSensorWithItsThresholdState) {
    DeviceModel m;
    make_demo_types(m);
    make_demo_object(m);
    nach_zap(m, 1);
    Tslot& sl = m.slots[1];
    const int nvis = m.types[numtip(m, 1)].nvis;
    ASSERT_GE(nvis, 4);
    struct Case {
        float value;
        const char* state;
    } cases[] = {{7.25f, "normal"}, {1.5f, "low"}, {13.75f, "high"}, {NAN, "no_value"}};
    // With por_min 2 and por_max 12, 7.25 is normal, 1.5 low and 13.75 high, and NaN is no_value
    // with a null value. dec[k] is k-1, so the texts are "7", "1.5" and "13.75".
    for (int k = 1; k <= 4; ++k) {
        sl.por_min[k] = 2;
        sl.por_max[k] = 12;
        sl.dec[k] = static_cast<uint8_t>(k - 1);
        sl.val[k] = cases[k - 1].value;
    }
    // Status 0x01 gives alarm true here, and status 0 gives false below.
    const json j = json::parse(reading_payload(m, 1, 0x01, "2024-03-01T10:05:00+03:00"));
    EXPECT_EQ(j["instrument"], 1);
    EXPECT_EQ(j["name"], sl.name.str());
    EXPECT_EQ(j["type"], m.comp[1].type());
    EXPECT_EQ(j["object"], m.obj.name);
    EXPECT_EQ(j["time"], "2024-03-01T10:05:00+03:00");
    EXPECT_EQ(j["status"], 1);
    EXPECT_EQ(j["alarm"], true);
    ASSERT_EQ(j["sensors"].size(), static_cast<std::size_t>(nvis));
    for (int k = 1; k <= 4; ++k) {
        const json& s = j["sensors"][k - 1];
        EXPECT_EQ(s["sensor"], k);
        EXPECT_EQ(s["signal"], sl.signame[k].str());
        EXPECT_EQ(s["decimals"], k - 1);
        EXPECT_EQ(s["threshold"], cases[k - 1].state) << k;
        if (std::isnan(cases[k - 1].value))
            EXPECT_TRUE(s["value"].is_null());
        else
            EXPECT_EQ(s["value"].get<double>(), static_cast<double>(cases[k - 1].value));
    }
    EXPECT_EQ(j["sensors"][0]["text"], "7");
    EXPECT_EQ(j["sensors"][1]["text"], "1.5");
    EXPECT_EQ(j["sensors"][2]["text"], "13.75");
    // The float's shortest decimal, not its double widening (7.1 is not 7.099999904632568).
    sl.val[1] = 7.1f;
    const json k = json::parse(reading_payload(m, 1, 0, "t"));
    EXPECT_EQ(k["sensors"][0]["value"].get<double>(), 7.1);
    EXPECT_EQ(k["alarm"], false);
}

TEST(MqttPayloads, AnArchiveIsSummedUpAndItsRecordsGoInBatches) {
    DeviceModel m;
    make_demo_types(m);
    make_demo_object(m);
    nach_zap(m, 1);
    ArchiveStore st;
    const float v[4] = {7.02f, 25.3f, 6.5f, 20.0f};
    const char* stamps[] = {"05.03.24  14:30", "05.03.24  14:40", "05.03.24  14:50",
                            "05.03.24  15:00", "05.03.24  15:10"};
    for (int r = 0; r < 5; ++r) arline(st, m, 1, r + 1, stamps[r], v, 4);
    // bad_records comes from the store's bad count, set directly rather than by any added line.
    st.bad = 2;
    ZoneGuard z("MSK-3");
    const json a = json::parse(archive_payload(m, 1, st, "/data/pH1/0503.txt", "now"));
    EXPECT_EQ(a["records"], 5);
    EXPECT_EQ(a["bad_records"], 2);
    EXPECT_EQ(a["file"], "/data/pH1/0503.txt");
    EXPECT_EQ(a["first"], "2024-03-05T14:30:00+03:00");
    EXPECT_EQ(a["last"], "2024-03-05T15:10:00+03:00");

    // Batches of 2 over 5 records hold 2, 2 and 1 records. first_record is 1-based, giving 1, 3
    // and 5, and every batch repeats the total of 5.
    const auto batches = archive_record_batches(m, 1, st, 2);
    ASSERT_EQ(batches.size(), 3u);
    int seen = 0;
    for (std::size_t b = 0; b < batches.size(); ++b) {
        const json j = json::parse(batches[b]);
        EXPECT_EQ(j["first_record"], 2 * b + 1);
        EXPECT_EQ(j["total"], 5);
        for (const json& r : j["records"]) {
            EXPECT_EQ(r["time"], iso_local_days([&] {
                          double d = 0;
                          parse_stamp(stamps[seen], d);
                          return d;
                      }()));
            // Values come back as the float's shortest decimal, so exact comparison with 7.02 and
            // 25.3 holds.
            EXPECT_EQ(r["values"][0].get<double>(), 7.02);
            EXPECT_EQ(r["values"][1].get<double>(), 25.3);
            ++seen;
        }
    }
    EXPECT_EQ(seen, 5);

    // An empty store says so instead of inventing a span.
    ArchiveStore empty;
    const json e = json::parse(archive_payload(m, 1, empty, "f", "now"));
    EXPECT_EQ(e["records"], 0);
    EXPECT_TRUE(e["first"].is_null());
    EXPECT_TRUE(archive_record_batches(m, 1, empty, 100).empty());
}
