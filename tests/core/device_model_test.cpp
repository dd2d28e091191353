// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/device_model.h"

#include <gtest/gtest.h>

#include "model/default_type.h"
#include "test_util.h"

using namespace kalvor;

namespace {
// Tests the device model: slot names at start, finding a slot's type from its composition text,
// the defaults nach_zap writes for the default type, the size of its parameter block, number
// parsing of table texts, and model recognition. with_types fills types 1 to n with names T1 to
// Tn, a sensor count, and a parameter count equal to the type number, so lookups can be told apart
// by those counts.
DeviceModel with_types(int n) {
    DeviceModel m;
    for (int i = 1; i <= n; ++i) {
        m.types[i].name = "T" + std::to_string(i);
        // Stays within 1 to 8: type 7 gets 8 sensors and type 8 gets 1.
        m.types[i].nsens = static_cast<uint16_t>(i % 8 + 1);
        m.types[i].npar = static_cast<uint16_t>(i);
    }
    m.ntypes = static_cast<uint16_t>(n);
    return m;
}
}  // namespace

TEST(DeviceModel, StartsWithSlotNumbersAsNames) {
    DeviceModel m;
    EXPECT_EQ(m.slots[1].name.str(), "1");
    EXPECT_EQ(m.slots[15].name.str(), "15");
    EXPECT_EQ(m.ntypes, 0);
}

TEST(DeviceModel, TypeLookups) {
    struct Case {
        int loaded;
        std::string type;
        int numtip, findtip;
    } cases[] = {
        {3, "XYZ", 16, 15},  // unknown: empty type 16, section sizes of (empty) type 15
        {3, "T2", 2, 2},     {3, "t2", 16, 15},  // exact, case-sensitive
        {3, "", 4, 4},                           // an empty type text finds the first unused record
        {15, "XYZ", 16, 15},  // with 15 types the unknown slot is sized by the real type 15
        {15, "T15", 15, 15},
    };
    for (const auto& c : cases) {
        DeviceModel m = with_types(c.loaded);
        m.obj.kvo = 1;
        m.comp[1].cells[2] = c.type;
        EXPECT_EQ(numtip(m, 1), c.numtip) << c.loaded << " " << c.type;
        EXPECT_EQ(findtip(m, 1), c.findtip) << c.loaded << " " << c.type;
        // Record 16 is never filled by with_types, so a slot of unknown type has no sensors.
        EXPECT_EQ(m.types[numtip(m, 1)].nsens, c.numtip == 16 ? 0 : m.types[c.numtip].nsens);
    }
    DeviceModel m = with_types(15);
    m.comp[1].cells[2] = "XYZ";
    // With all 15 types loaded, findtip's record 15 is the real type T15 with 15 parameters, while
    // numtip's empty record 16 has none.
    EXPECT_EQ(m.types[findtip(m, 1)].npar, 15);
    EXPECT_EQ(m.types[numtip(m, 1)].npar, 0);
}

TEST(DeviceModel, NachZapFillsDefaultPm330) {
    DeviceModel m;
    m.types[1] = default_type();
    m.ntypes = 1;
    m.obj.kvo = 1;
    m.comp[1].cells[1] = "Очень длинное имя прибора";
    m.comp[1].cells[2] = "PM-330";
    nach_zap(m, 1);
    const Tslot& s = m.slots[1];
    // The name keeps 14 characters, ending in the blank after the second word.
    EXPECT_EQ(s.name.str(), "Очень длинное ");
    EXPECT_EQ(s.dec[1], 2);
    EXPECT_EQ(s.dec[2], 1);
    EXPECT_EQ(s.dec[3], 2);
    EXPECT_EQ(s.dec[4], 1);
    EXPECT_EQ(s.por1[1], -2.0f);
    EXPECT_EQ(s.por2[1], 7.0f);  // " 7.00" with its leading blank
    EXPECT_EQ(s.inv_a1[2], 22.739f);
    EXPECT_EQ(s.a2x1e4[2], 0.0037f);
    EXPECT_EQ(s.a0[2], -39.0f);
    EXPECT_EQ(s.flt[1], 5);
    EXPECT_EQ(s.gr_max[2], 50.0f);
    EXPECT_EQ(s.ssym[2].str(), "T°C");
    EXPECT_EQ(s.signame[1].str(), "ПАРАМЕТР pH");
    EXPECT_EQ(s.parval[1].str(), "1");
    EXPECT_EQ(s.parval[2].str(), "6.7");
    EXPECT_EQ(s.parval[16].str(), "1000");
    EXPECT_EQ(s.parval[17].str(), "-7");
    EXPECT_TRUE(s.parval[21].empty());
}

TEST(DeviceModel, ParameterBlockOfDefaultTypeIs52Bytes) {
    Ttip t = default_type();
    int bytes = 0;
    // Adds the byte size of each parameter's type text, for k from 1 to npar.
    for (int k = 1; k <= t.npar; ++k) bytes += param_size(t.par[2][k].str());
    EXPECT_EQ(bytes, 52);
    EXPECT_EQ(param_size("byte"), 0);  // the comparison is exact
}

TEST(DeviceModel, NachZapBeyondObjectChangesNothing) {
    DeviceModel m;
    m.types[1] = default_type();
    m.obj.kvo = 3;
    for (int s = 1; s <= 3; ++s) m.comp[s].cells[2] = "PM-330";
    m.slots[4].name = "keep";
    m.slots[3].dec[1] = 9;
    // Slot 4 lies past kvo 3, so nothing is written, not even slot 3 before it.
    nach_zap(m, 4);
    EXPECT_EQ(m.slots[4].name.str(), "keep");
    EXPECT_EQ(m.slots[3].dec[1], 9);
}

TEST(DeviceModel, NachZapLeavesUntypedFieldsAlone) {
    DeviceModel m;
    m.types[1] = default_type();
    m.obj.kvo = 1;
    m.comp[1].cells[2] = "PM-330";
    m.slots[1].val[1] = 3.5f;
    m.slots[1].pan_x = 77;
    m.slots[1].clb[1][1][1] = "4.01";
    m.slots[1].data_dir = "x/";
    // Measured values, panel place, calibration points and data folder are not type defaults, so
    // nach_zap keeps them.
    nach_zap(m, 1);
    EXPECT_EQ(m.slots[1].val[1], 3.5f);
    EXPECT_EQ(m.slots[1].pan_x, 77);
    EXPECT_EQ(m.slots[1].clb[1][1][1].str(), "4.01");
    EXPECT_EQ(m.slots[1].data_dir.str(), "x/");
}

TEST(DeviceModel, NumbersFromTableTexts) {
    struct Case {
        const char* text;
        float f;
        int i;
    } cases[] = {
        {" 7.00", 7.0f, 0}, {"-39", -39.0f, -39}, {"", 0.0f, 0},      {"abc", 0.0f, 0},
        {"1,5", 0.0f, 0},   {"5", 5.0f, 5},       {"1e999", 0.0f, 0}, {"+2", 2.0f, 2},
    };
    // Both parsers take the whole text or give 0. A decimal comma, letters, an out-of-range
    // exponent and, for text_to_int, a fraction all give 0. A leading blank or a plus sign is
    // accepted.
    for (const auto& c : cases) {
        EXPECT_EQ(text_to_float(c.text), c.f) << c.text;
        EXPECT_EQ(text_to_int(c.text), c.i) << c.text;
    }
}

// Names match exactly and by case: "pm-330" and "M1" are not recognised, while "m1" counts as a
// generic model.
TEST(DeviceModel, KnownModels) {
    EXPECT_EQ(model_of("PM-330"), Model::PM330);
    EXPECT_EQ(model_of("PM-310"), Model::PM310);
    EXPECT_EQ(model_of("pm-330"), Model::None);
    EXPECT_EQ(model_of("m1"), Model::Generic);
    EXPECT_EQ(model_of("M1"), Model::None);
}
