// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/object_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/default_type.h"
#include "model/types_file.h"
#include "sim/demo_files.h"
#include "test_util.h"

using namespace kalvor;
using testutil::bits;
using testutil::Raw;

namespace {

// Type 1: a small generic type with 1 sensor and 2 parameters.
DeviceModel small_types() {
    // small_types builds type 1, "m1", with one sensor, which is visualised, and two parameters.
    // Every sensor column of sensor 1 is "1", and the parameters' third column holds "11" and
    // "22". Type 15 is left empty, so slots of unknown types are sized to a name only.
    DeviceModel m;
    Ttip& t = m.types[1];
    t.name = "m1";
    t.nsens = 1;
    t.nvis = 1;
    t.npar = 2;
    for (int c = 1; c <= kSensCols; ++c) t.sens[c][1] = "1";
    t.par[3][1] = "11";
    t.par[3][2] = "22";
    m.ntypes = 1;
    return m;
}

// One sensor block written from the layout.
void sensor_block(Raw& r, float base) {
    // The decoder reads these fields in this order. The test checks them by this layout: two
    // texts, a byte read back as dec, six floats from base to base+5, a byte read back as flt, the
    // signal name, five floats from base+10 to base+14, then five pairs of calibration texts.
    r.text("sn").text("sy").u8(3);
    for (int i = 0; i < 6; ++i) r.f32(base + i);
    r.u8(7).text("\xD1\xE8\xE3\xED\xE0\xEB");  // "Сигнал"
    for (int i = 0; i < 5; ++i) r.f32(base + 10 + i);
    for (int p = 1; p <= 5; ++p) r.text("r" + std::to_string(p)).text("c" + std::to_string(p));
}

// header writes the object head: the name, port 3, speed 1, the modem init "ATZ", an empty text,
// dial 1 and the device count n. Then come one composition row of five texts per device (number,
// name, type, poll "1" only for the first, data folder), the picture name, and a u16 pair per
// device of 10·s and 20·s, read back as pan_x and pan_y.
Raw header(int n, const std::vector<std::string>& types) {
    Raw r;
    r.text("\xCE\xE1\xFA\xE5\xEA\xF2")
        .u16(3)
        .u16(1)
        .text("ATZ")
        .text("")
        .u16(1)
        .u16(n);  // "Объект"
    for (int s = 1; s <= n; ++s)
        r.text(std::to_string(s))
            .text("dev" + std::to_string(s))
            .text(types[s - 1])
            .text(s == 1 ? "1" : "0")
            .text("c:\\data\\" + std::to_string(s) + "\\");
    r.text("plant.jpg");
    for (int s = 1; s <= n; ++s)
        r.u16(static_cast<uint16_t>(10 * s)).u16(static_cast<uint16_t>(20 * s));
    return r;
}

}  // namespace

TEST(ObjectFile, ReadsIndependentFixture) {
    // Slot 1 of type m1, slot 2 of an unknown type: its section is sized by type 15, which is
    // empty here, so it holds the name only.
    Raw r = header(2, {"m1", "XYZ"});
    r.text("inst1");
    sensor_block(r, 1.5f);
    r.text("p1").text("p2");
    r.text("inst2");

    DeviceModel m = small_types();
    // decode_object fills m in place, and uses m's types table to size each slot's section.
    auto res = decode_object(r.b.data(), r.b.size(), m);
    ASSERT_TRUE(res) << res.error();
    EXPECT_TRUE(res->warnings.empty());
    EXPECT_EQ(m.obj.name, "Объект");
    EXPECT_EQ(m.obj.com, 3);
    EXPECT_EQ(m.obj.speed, 1);
    EXPECT_EQ(m.obj.modem_init, "ATZ");
    EXPECT_EQ(m.obj.dial, 1);
    EXPECT_EQ(m.obj.kvo, 2);
    EXPECT_EQ(m.obj.podfile, "plant.jpg");
    EXPECT_EQ(m.comp[2].type(), "XYZ");
    EXPECT_EQ(m.slots[1].data_dir.str(), "c:\\data\\1\\");
    EXPECT_EQ(m.slots[1].poll, 1);
    EXPECT_EQ(m.slots[2].poll, 0);
    EXPECT_EQ(m.slots[2].pan_x, 20);
    EXPECT_EQ(m.slots[2].pan_y, 40);
    const Tslot& s = m.slots[1];
    EXPECT_EQ(s.name.str(), "inst1");
    EXPECT_EQ(s.dec[1], 3);
    EXPECT_EQ(s.por1[1], 1.5f);
    // a2x1e4 is the sixth float of the first group, base+5 = 6.5. gr_del is the last of the second
    // group, base+14 = 15.5.
    EXPECT_EQ(s.a2x1e4[1], 6.5f);
    EXPECT_EQ(s.flt[1], 7);
    EXPECT_EQ(s.signame[1].str(), "Сигнал");
    EXPECT_EQ(s.gr_del[1], 15.5f);
    // clb[1][5][1] is the first text of the fifth pair, and clb[2][3][1] is the second text of the
    // third pair.
    EXPECT_EQ(s.clb[1][5][1].str(), "r5");
    EXPECT_EQ(s.clb[2][3][1].str(), "c3");
    EXPECT_EQ(s.parval[2].str(), "p2");
    EXPECT_EQ(m.slots[2].name.str(), "inst2");
    // Encoding the decoded model must give back the input bytes exactly, so no field read is
    // dropped or reordered.
    EXPECT_EQ(encode_object(m), r.b);
}

// The model is written with wrf_cfg and read back with rdf_cfg into a model holding the same
// types. Every float is compared by its bit pattern, and the model is then written again and the
// two files must be byte-identical.
TEST(ObjectFile, DemoObjectRoundTripsByteForByteAndBitForBit) {
    testutil::TempDir dir;
    DeviceModel m;
    make_demo_types(m);
    make_demo_object(m);
    // Values that only survive when floats are copied as bits.
    m.slots[1].por3[1] = std::numeric_limits<float>::quiet_NaN();
    m.slots[1].gr_min[2] = -0.0f;
    m.slots[2].a0[1] = std::numeric_limits<float>::denorm_min();
    m.slots[3].por_max[1] = -std::numeric_limits<float>::infinity();
    m.slots[4].pan_x = -15;  // a panel left of the main window
    ASSERT_TRUE(wrf_cfg(dir.file("a.dt"), m));

    DeviceModel back;
    make_demo_types(back);
    auto r = rdf_cfg(dir.file("a.dt"), back);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->warnings.empty());
    for (int s = 1; s <= 4; ++s) {
        const Tslot &a = m.slots[s], &b = back.slots[s];
        EXPECT_EQ(a.name.str(), b.name.str());
        EXPECT_EQ(a.pan_x, b.pan_x);
        EXPECT_EQ(a.pan_y, b.pan_y);
        for (int j = 1; j <= kSensors; ++j) {
            // Member pointers let one loop compare all eleven float arrays. bits() compares
            // patterns, so the NaN (never equal to itself) and the -0.0 (equal to 0.0) are really
            // checked.
            for (auto f : {&Tslot::por1, &Tslot::por2, &Tslot::por3, &Tslot::a0, &Tslot::inv_a1,
                           &Tslot::a2x1e4, &Tslot::por_min, &Tslot::por_max, &Tslot::gr_min,
                           &Tslot::gr_max, &Tslot::gr_del})
                EXPECT_EQ(bits((a.*f)[j]), bits((b.*f)[j])) << s << "/" << j;
            EXPECT_EQ(a.sname[j].str(), b.sname[j].str());
            EXPECT_EQ(a.dec[j], b.dec[j]);
            EXPECT_EQ(a.clb[2][3][j].str(), b.clb[2][3][j].str());
        }
        for (int k = 1; k <= kParams; ++k) EXPECT_EQ(a.parval[k].str(), b.parval[k].str());
    }
    ASSERT_TRUE(wrf_cfg(dir.file("b.dt"), back));
    // Identical bytes on the second write show that reading keeps everything the writer needs.
    EXPECT_EQ(testutil::slurp(dir.file("b.dt")), testutil::slurp(dir.file("a.dt")));
}

TEST(ObjectFile, FileCutInsideLastSlotKeepsTypeDefaults) {
    DeviceModel m;
    make_demo_types(m);
    make_demo_object(m);
    m.slots[4].por1[2] = 99.0f;
    m.slots[4].parval[1] = "77";
    Bytes full = encode_object(m);
    // Slot 4 (m-pH4): 3 sensor blocks then 5 parameter texts. Cut in the middle of sensor 2.
    // Cut in the middle of the float 99.0 that only slot 4's sensor 2 holds.
    float f = 99.0f;
    uint8_t pat[4];
    std::memcpy(pat, &f, 4);
    // std::search finds the first place where the four bytes of 99.0 appear. Keeping only two of
    // them leaves the float incomplete, so the decoder meets the end in the middle of a value.
    auto it = std::search(full.begin(), full.end(), pat, pat + 4);
    ASSERT_NE(it, full.end());
    Bytes cut(full.begin(), it + 2);

    DeviceModel back;
    make_demo_types(back);
    auto r = decode_object(cut.data(), cut.size(), back);
    ASSERT_TRUE(r) << r.error();
    // The read still succeeds, and slots_cut reports the truncation. Earlier slots are read whole.
    // In slot 4, por1[2], gr_max[3] and parval[1] come from the type's defaults rather than from
    // the saved 99.0 and "77".
    EXPECT_TRUE(r->slots_cut);
    EXPECT_EQ(back.obj.kvo, 4);
    EXPECT_EQ(back.slots[3].name.str(), m.slots[3].name.str());  // earlier slots whole
    EXPECT_EQ(back.slots[4].sname[1].str(), m.slots[4].sname[1].str());
    EXPECT_EQ(back.slots[4].por1[2], 0.0f);  // type default of m-pH4 sensor 2 ("0.00")
    EXPECT_EQ(back.slots[4].gr_max[3], 500.0f);
    EXPECT_EQ(back.slots[4].parval[1].str(), "4");  // type default, not the saved "77"
}

// Each damaged file must be refused with a message, and kvo must drop from 5 to 0, so a failed
// read never leaves a stale device count.
TEST(ObjectFile, DamagedHeadersAreRefusedWithZeroDevices) {
    struct Case {
        const char* what;
        Bytes file;
    };
    Raw many = header(2, {"m1", "m1"});
    many.b[2 + 12 + 2 + 2 + 5 + 2 + 2] = 16;  // the device count of "Объект"/3/1/"ATZ"/""/1
    Raw cut = header(3, {"m1", "m1", "m1"});
    // 40 bytes ends inside the three composition rows.
    cut.b.resize(40);
    std::vector<Case> cases = {
        {"empty", {}},
        {"more than 15 devices", many.b},
        {"cut inside the composition", cut.b},
        {"length past the end", Raw{}.u16(60000).b},
    };
    for (auto& c : cases) {
        DeviceModel m = small_types();
        m.obj.kvo = 5;
        auto r = decode_object(c.file.data(), c.file.size(), m);
        EXPECT_FALSE(r) << c.what;
        EXPECT_FALSE(r.error().empty()) << c.what;
        EXPECT_EQ(m.obj.kvo, 0) << c.what;
    }
}

// A missing file is refused with a message naming the file, and the device count is cleared.
TEST(ObjectFile, MissingFileMessageAndNoDevices) {
    testutil::TempDir dir;
    DeviceModel m;
    m.obj.kvo = 3;
    auto r = rdf_cfg("noname.dt", m);
    ASSERT_FALSE(r);
    EXPECT_EQ(m.obj.kvo, 0);
    EXPECT_EQ(r.error(),
              "В текущем каталоге не найден файл конфигурации объекта noname.dt  Создайте его с "
              "помощью: ОБЪЕКТ\\СОЗДАТЬ.");
}

// new_object gives the same head whether or not a type named PM-330 exists: the name NONAME, one
// device whose composition type is "PM-330", and slot 15's panel at 160,200. Only the slot's
// contents depend on the type, as parval[17] shows.
TEST(ObjectFile, NewObjectSavedAtOnce) {
    for (bool has_pm330 : {true, false}) {
        DeviceModel m;
        m.types[1] = default_type();
        if (!has_pm330) m.types[1].name = "PM-999";
        m.ntypes = 1;
        new_object(m);
        EXPECT_EQ(m.obj.name, "NONAME");
        EXPECT_EQ(m.obj.kvo, 1);
        EXPECT_EQ(m.slots[15].pan_x, 160);
        EXPECT_EQ(m.slots[15].pan_y, 200);
        Bytes b = encode_object(m);
        DeviceModel back;
        back.types[1] = m.types[1];
        back.ntypes = 1;
        auto r = decode_object(b.data(), b.size(), back);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->warnings.empty());
        EXPECT_EQ(back.comp[1].type(), "PM-330");
        // With a PM-330 type the section holds 4 sensor blocks and 20 parameters; without one,
        // type 15 (empty) sizes it to the name alone.
        EXPECT_EQ(back.slots[1].parval[17].str(), has_pm330 ? "-7" : "");
        // object_title builds the main window caption from the object name.
        EXPECT_EQ(object_title(back.obj.name), "Kalvor ver1.2 - NONAME");
    }
}
