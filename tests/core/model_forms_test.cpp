// SPDX-License-Identifier: GPL-3.0-or-later
// The set-up windows of the instrument models as plain functions: electrode modes and their
// sensor defaults, the instrument settings' lists, decimals and ranges, and the pH and
// temperature calibration's Ks and temperature correction.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "model/default_type.h"
#include "model/electrode_setup.h"
#include "model/instrument_setup.h"
#include "model/ph_calibration.h"

using namespace kalvor;

namespace {

// A PM-330 slot filled with the default type's values.
Tslot model_slot() {
    // Type 1, component 1 and slot 1 are filled, so these tables are used from index 1 on.
    // nach_zap then fills slot 1 from them, and the slot is returned by value, so every test below
    // edits its own copy.
    DeviceModel m;
    m.types[1] = default_type();
    m.ntypes = 1;
    m.obj.kvo = 1;
    m.comp[1].cells[2] = "PM-330";
    nach_zap(m, 1);
    return m.slots[1];
}

}  // namespace

TEST(ModelForm, FieldNumbersAreRightAlignedInTen) {
    EXPECT_EQ(field_text("6.7", 2), "      6.70");
    EXPECT_EQ(field_text("abc", 2), "      0.00");
    EXPECT_EQ(field_text("-0.001", 2), "      0.00");
    EXPECT_EQ(field_number(std::numeric_limits<float>::quiet_NaN(), 1), "       Nan");
    EXPECT_EQ(field_number(-1500.4f, 0), "     -1500");
}

// checked_number returns the value, or an error text that begins with the field name. Both ends of
// the range are accepted and a leading blank is allowed, but a decimal comma is refused.
TEST(ModelForm, CheckedNumbersNameTheFieldAndIncludeTheEnds) {
    EXPECT_EQ(*checked_number("16", -2, 16, "pHi"), 16.0f);
    EXPECT_EQ(*checked_number(" -2.0", -2, 16, "pHi"), -2.0f);
    auto over = checked_number("16.5", -2, 16, "pHi канала 1");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "pHi канала 1: «16.5» вне пределов -2..16");
    auto comma = checked_number("6,5", -2, 16, "pHi канала 1");
    ASSERT_FALSE(comma);
    EXPECT_EQ(comma.error().rfind("pHi канала 1: ", 0), 0u);
}

// --- electrode set-up ---

TEST(ElectrodeSetup, LoadSelectsModesAndFormatsPhi) {
    // Channel 1's parameter 1 "n" selects item n-1, so "1" is item 0 and "3" is item 2. Channel
    // 2's parameter 3 selects item n itself, with "0" as its first item. -1 means no selection: a
    // non-integer or out-of-range value on channel 1, or an out-of-range one on channel 2. Channel
    // 2's "abc" still lands on item 0.
    struct Case {
        const char *p1, *p3;
        int mode1, mode2;
    } cases[] = {
        {"1", "0", 0, 0},
        {"3", "3", 2, 3},
        {"x", "abc", -1, 0},  // not integers
        {"4", "7", -1, -1},   // out of range
    };
    for (const Case& c : cases) {
        Tslot sl = model_slot();
        sl.parval[1] = c.p1;
        sl.parval[3] = c.p3;
        const ElectrodeForm f = elec_load(sl);
        EXPECT_EQ(f.mode1, c.mode1) << c.p1;
        EXPECT_EQ(f.mode2, c.mode2) << c.p3;
    }
    // Channel 1's pHi is shown from parameter 2 in the ten-wide, two-decimal field. A stored
    // flt[1] of 40 loads as 15, not as stored.
    Tslot sl = model_slot();
    sl.parval[2] = "6.7";
    sl.flt[1] = 40;
    EXPECT_EQ(elec_load(sl).phi1, "      6.70");
    EXPECT_EQ(elec_load(sl).flt1, 15);
}

// The three flags follow the two selected modes. With (0,1) all are on, with (2,0) all are off,
// and with (1,3) only the middle one is off.
TEST(ElectrodeSetup, Enabling) {
    EXPECT_EQ(elec_enabling(0, 1), (ElectrodeEnabling{true, true, true}));
    EXPECT_EQ(elec_enabling(2, 0), (ElectrodeEnabling{false, false, false}));
    EXPECT_EQ(elec_enabling(1, 3), (ElectrodeEnabling{true, false, true}));
}

// Storing reverses the load mapping: channel 1 writes item+1, channel 2 writes the item itself,
// and -1 writes "0" on both. Each written mode also resets that sensor's names, decimals and
// range. Parameter "3" gives the millivolt names with 0 decimals and -2000..2000, while the pH
// modes give 2 decimals and -2..16. por2 is 0 in every case.
TEST(ElectrodeSetup, StoreWritesModesAndSensorDefaults) {
    struct Case {
        int mode1, mode2;
        const char *p1, *p3, *name1, *sym1, *name3, *sym3;
        int dec1, dec3;
        float por1_1, por3_1;
    } cases[] = {
        {2, 1, "3", "1", "ПАРАМЕТР Е,мВ", "E,мВ", "ПАРАМЕТР pH2", "pH2", 0, 2, -2000, 2000},
        {0, 3, "1", "3", "ПАРАМЕТР pH", "pH", "ПАРАМЕТР Е2,мВ", "E2,мВ", 2, 0, -2, 16},
        // Channel 2 off keeps the pH2 defaults; nothing selected is "0" on both channels.
        {1, 0, "2", "0", "ПАРАМЕТР pH", "pH", "ПАРАМЕТР pH2", "pH2", 2, 2, -2, 16},
        {-1, -1, "0", "0", "ПАРАМЕТР pH", "pH", "ПАРАМЕТР pH2", "pH2", 2, 2, -2, 16},
    };
    for (const Case& c : cases) {
        Tslot sl = model_slot();
        ElectrodeForm f = elec_load(sl);
        f.mode1 = c.mode1;
        f.mode2 = c.mode2;
        // An empty result means the form was accepted and written into sl.
        ASSERT_FALSE(elec_store(f, sl));
        EXPECT_EQ(sl.parval[1].str(), c.p1);
        EXPECT_EQ(sl.parval[3].str(), c.p3);
        EXPECT_EQ(sl.sname[1].str(), c.name1);
        EXPECT_EQ(sl.signame[1].str(), c.name1);
        EXPECT_EQ(sl.ssym[1].str(), c.sym1);
        EXPECT_EQ(sl.sname[3].str(), c.name3);
        EXPECT_EQ(sl.ssym[3].str(), c.sym3);
        EXPECT_EQ(sl.dec[1], c.dec1);
        EXPECT_EQ(sl.dec[3], c.dec3);
        EXPECT_EQ(sl.por1[1], c.por1_1);
        EXPECT_EQ(sl.por2[1], 0.0f);
        EXPECT_EQ(sl.por3[1], c.por3_1);
    }
    // The Cyrillic Е in the name, the Latin E in the designation.
    Tslot sl;
    write_sensor_defaults(sl, 1, "3");
    // Offset 17 counts bytes, not characters: the eight two-byte letters of "ПАРАМЕТР" plus the
    // blank after them.
    EXPECT_EQ(sl.sname[1].str().substr(17, 2), "\xD0\x95");
    EXPECT_EQ(sl.ssym[1].str()[0], 'E');
}

// Accepted pHi text is written back verbatim, blanks included, rather than re-formatted from its
// value.
TEST(ElectrodeSetup, PhiIsCheckedAndKeptAsShown) {
    Tslot sl = model_slot();
    sl.parval[2] = "6.7";
    ElectrodeForm f = elec_load(sl);
    ASSERT_FALSE(elec_store(f, sl));
    EXPECT_EQ(sl.parval[2].str(), "      6.70");  // ten characters with their blanks
    // Each bad text (over 16, under -2, non-numeric or empty) is refused on channel 1's control
    // Edit2. The message names pHi of channel 1.
    for (const char* bad : {"16.5", "-2.01", "abc", ""}) {
        Tslot s2 = model_slot();
        ElectrodeForm g = elec_load(s2);
        g.phi1 = bad;
        auto e = elec_store(g, s2);
        ASSERT_TRUE(e) << bad;
        EXPECT_EQ(e->control, "Edit2");
        EXPECT_EQ(e->message.rfind("pHi канала 1", 0), 0u) << e->message;
    }
    // Channel 2's pHi is checked for every model, also while its panel is hidden.
    ElectrodeForm g = elec_load(sl);
    // 16 is the upper end and is accepted, so the refusal on Edit1 can only come from channel 2's
    // 17.
    g.phi1 = "16";
    g.phi2 = "17";
    auto e = elec_store(g, sl);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->control, "Edit1");
}

TEST(ElectrodeSetup, OneChannelModelKeepsChannelTwoOff) {
    Tslot sl = model_slot();
    // With channel 2 stored as off, a load-and-store round trip keeps "0". It still rewrites
    // sensor 3's name to the pH2 default, as in the "channel 2 off" store case above.
    sl.parval[3] = "0";
    sl.sname[3] = "x";
    ASSERT_FALSE(elec_store(elec_load(sl), sl));
    EXPECT_EQ(sl.parval[3].str(), "0");
    EXPECT_EQ(sl.sname[3].str(), "ПАРАМЕТР pH2");
}

// --- instrument settings ---

TEST(InstrumentSetup, ChannelAndDoserLists) {
    // Mode "3" lists a channel as E rather than pH, and the doser list holds "Выкл." and the pH
    // channels only. Channel 2's entries appear only for a PM-330 whose parameter 3 is not "0". A
    // PM-320 lists channel 1 alone, whatever parameter 3 says.
    struct Case {
        const char *type, *p1, *p3;
        std::vector<std::string> channels;
        std::vector<std::string> doser;
    } cases[] = {
        {"PM-330", "1", "1", {"pH1", "t°C", "pH2", "t2°C"}, {"Выкл.", "pH1", "pH2"}},
        {"PM-330", "3", "2", {"E1", "t°C", "pH2", "t2°C"}, {"Выкл.", "pH2"}},
        {"PM-330", "2", "3", {"pH1", "t°C", "E2", "t2°C"}, {"Выкл.", "pH1"}},
        {"PM-330", "1", "0", {"pH1", "t°C"}, {"Выкл.", "pH1"}},  // channel 2 off
        {"PM-320", "1", "1", {"pH1", "t°C"}, {"Выкл.", "pH1"}},  // one channel
        {"PM-320", "3", "1", {"E1", "t°C"}, {"Выкл."}},
    };
    for (const Case& c : cases) {
        Tslot sl = model_slot();
        sl.parval[1] = c.p1;
        sl.parval[3] = c.p3;
        EXPECT_EQ(relay_channels(sl, c.type), c.channels) << c.type << c.p1 << c.p3;
        std::vector<std::string> d;
        for (const auto& i : doser_items(sl, c.type)) d.push_back(i.text);
        EXPECT_EQ(d, c.doser) << c.type << c.p1 << c.p3;
    }
}

// Here channel 1 is in millivolts and channel 2 is in a pH mode. Relay item "1" takes 0 decimals,
// "3" takes 2, and "2" and "4" take 1. A non-integer item gives no answer.
TEST(InstrumentSetup, ThresholdDecimals) {
    Tslot sl = model_slot();
    sl.parval[1] = "3";
    sl.parval[3] = "2";
    EXPECT_EQ(threshold_decimals(sl, "1"), 0);
    EXPECT_EQ(threshold_decimals(sl, "2"), 1);
    EXPECT_EQ(threshold_decimals(sl, "3"), 2);
    EXPECT_EQ(threshold_decimals(sl, "4"), 1);
    EXPECT_EQ(threshold_decimals(sl, "x"), std::nullopt);
}

TEST(InstrumentSetup, LoadFromParameters) {
    Tslot sl = model_slot();
    sl.parval[1] = "3";
    sl.parval[3] = "1";
    sl.parval[8] = "-1500.4";
    sl.parval[10] = "2";
    sl.parval[11] = "45";
    sl.parval[12] = "9";  // not an item: item 1, threshold field left as it is
    sl.parval[14] = "2";
    sl.parval[5] = "0";
    sl.parval[7] = "255";
    // Edit1 shows parameter 8 with 0 decimals because channel 1 is in millivolts. Parameter 10 "2"
    // selects relay item 1, whose threshold in parameter 11 takes 1 decimal, so 45 shows as 45.0.
    // Parameter 12 "9" is no item, so combo2 falls back to 0.
    InstrumentForm f = inst_load(sl, "PM-330");
    EXPECT_EQ(f.edit1, "     -1500");
    EXPECT_EQ(f.combo1, 1);
    EXPECT_EQ(f.edit3, "      45.0");
    EXPECT_EQ(f.combo2, 0);
    EXPECT_EQ(f.edit4, std::nullopt);
    // Doser list "Выкл.", "pH2": "2" selects pH2, "1" selects "Выкл.".
    EXPECT_EQ(f.doser[static_cast<std::size_t>(f.combo3)].text, "pH2");
    // The doser index comes from the list, not from the number. pH1 is missing while channel 1 is
    // in millivolts, so "1" has no entry.
    sl.parval[14] = "1";
    EXPECT_EQ(inst_load(sl, "PM-330").combo3, 0);
    // f still holds the first load, so these checks read parameters 5 and 7 as first set: 0 shows
    // as 1 and 255 loads as spin1 0.
    EXPECT_EQ(f.spin3, 1);  // archive period 0 shows as 1
    EXPECT_EQ(f.spin1, 0);
    // Of the two indices checked, doser_enabled is false only for index 0.
    EXPECT_FALSE(doser_enabled(0));
    EXPECT_TRUE(doser_enabled(1));
}

// Each row types into one field and expects either that control refused or parameter k stored as
// text. Limits follow the unit: 2500 mV is refused but 1500 is stored as "1500", and 16.01 is over
// the pH range. Edit3 takes the unit and decimals of the channel chosen in combo1: on t°C, 45 is
// stored as "45.0" and 120 is refused. Edit5 is re-formatted to two decimals, while Edit6 is kept
// as typed, so "1e3" stays and "1,5" is refused.
TEST(InstrumentSetup, StoreChecksEachFieldByItsUnit) {
    struct Case {
        const char* p1;
        const char* field;  // control typed into
        const char* text;
        int relay1;           // combo1 index
        const char* control;  // refused control, "" when accepted
        int k;                // parameter stored
        const char* stored;
    } cases[] = {
        {"3", "Edit1", "2500", 0, "Edit1", 0, ""},
        {"3", "Edit1", "1500", 0, "", 8, "1500"},
        {"1", "Edit1", "16.01", 0, "Edit1", 0, ""},
        {"1", "Edit2", "8.5", 0, "", 9, "8.50"},
        {"1", "Edit3", "45", 1, "", 11, "45.0"},  // relay 1 on t°C
        {"1", "Edit3", "120", 1, "Edit3", 0, ""},
        {"3", "Edit3", "-2000", 0, "", 11, "-2000"},  // relay 1 on E1
        {"1", "Edit5", "-2", 0, "", 15, "-2.00"},
        {"1", "Edit5", "x", 0, "Edit5", 0, ""},
        {"1", "Edit6", "1e3", 0, "", 16, "1e3"},
        {"1", "Edit6", "1,5", 0, "Edit6", 0, ""},
    };
    for (const Case& c : cases) {
        Tslot sl = model_slot();
        sl.parval[1] = c.p1;
        InstrumentForm f = inst_load(sl, "PM-330");
        // combo1 is set before storing because Edit3 is checked against the channel it names.
        f.combo1 = c.relay1;
        std::string field = c.field;
        if (field == "Edit1") f.edit1 = c.text;
        if (field == "Edit2") f.edit2 = c.text;
        if (field == "Edit3") f.edit3 = c.text;
        if (field == "Edit5") f.edit5 = c.text;
        if (field == "Edit6") f.edit6 = c.text;
        auto e = inst_store(f, "PM-330", sl);
        // An empty control string marks a row that must be accepted.
        if (*c.control) {
            ASSERT_TRUE(e) << c.field << " " << c.text;
            EXPECT_EQ(e->control, c.control);
        } else {
            ASSERT_FALSE(e) << c.field << " " << c.text << ": " << e->message;
            EXPECT_EQ(sl.parval[c.k].str(), c.stored) << c.field << " " << c.text;
        }
    }
}

TEST(InstrumentSetup, ChannelTwoOffStoresNoRelayThreshold) {
    Tslot sl = model_slot();
    InstrumentForm f = inst_load(sl, "PM-330");
    // The form was loaded while channel 2 was on, so combo1 2 still names it. Channel 2 is turned
    // off only in the slot, which store reads at store time. Store then writes combo1+1 into
    // parameter 10, but neither checks Edit3 nor touches parameter 11.
    sl.parval[3] = "0";
    sl.parval[11] = "keep";
    f.combo1 = 2;  // channel 2, which is off
    f.edit3 = "abc";
    ASSERT_FALSE(inst_store(f, "PM-330", sl));
    EXPECT_EQ(sl.parval[10].str(), "3");
    EXPECT_EQ(sl.parval[11].str(), "keep");
}

TEST(InstrumentSetup, Pm310StoresPh25AndLeavesRelaysAndDoser) {
    Tslot sl = model_slot();
    sl.parval[3] = "1";
    sl.parval[5] = "0";
    const Tslot before = sl;
    InstrumentForm f = inst_load(sl, "PM-310");
    // On a PM-310, combo4 is loaded from parameter 3, where "1" selects item 1. Storing item 2
    // writes "2" back.
    EXPECT_EQ(f.combo4, 1);
    f.combo4 = 2;
    f.edit6 = "bad";  // the hidden doser is not checked
    ASSERT_FALSE(inst_store(f, "PM-310", sl));
    EXPECT_EQ(sl.parval[3].str(), "2");
    // Parameter 5 goes from "0" to "1" because the archive period loads as 1 and is stored as
    // shown.
    EXPECT_EQ(sl.parval[5].str(), "1");
    // Every relay and doser parameter compares equal to its value before the store.
    for (int k : {6, 7, 10, 11, 12, 13, 14, 15, 16}) EXPECT_EQ(sl.parval[k], before.parval[k]) << k;
    // A PM-330 leaves parameter 3 alone.
    Tslot s2 = model_slot();
    s2.parval[3] = "3";
    ASSERT_FALSE(inst_store(inst_load(s2, "PM-330"), "PM-330", s2));
    EXPECT_EQ(s2.parval[3].str(), "3");
    EXPECT_EQ(inst_load(s2, "PM-310").combo4, 0);  // out of the list: "Выкл."
}

// --- pH and temperature calibration ---

TEST(PhCalibration, KsAndSlope) {
    Tslot sl = model_slot();
    sl.inv_a1[1] = -58.06f;
    // Ks is the slope divided by -58.06, shown to two decimals. -58.06 gives 1.00, and -57.3 gives
    // 0.987, shown as 0.99.
    EXPECT_EQ(phcal_load(sl, "PM-330", ReadingState::Live).ch[0].ks, "      1.00");
    sl.inv_a1[1] = -57.3f;
    PhCalForm f = phcal_load(sl, "PM-330", ReadingState::Live);
    EXPECT_EQ(f.ch[0].ks, "      0.99");
    // Even an unchanged store rewrites the slope from the rounded Ks. So -57.3 becomes -0.99 ×
    // 58.06 = -57.4794, and Ks 0.95 later gives -55.157.
    ASSERT_FALSE(phcal_store(f, sl));
    EXPECT_EQ(sl.inv_a1[1], -0.99f * 58.06f);
    EXPECT_NEAR(sl.inv_a1[1], -57.4794, 1e-4);
    f.ch[0].ks = "0.95";
    ASSERT_FALSE(phcal_store(f, sl));
    EXPECT_NEAR(sl.inv_a1[1], -55.157, 1e-4);
    EXPECT_EQ(sl.a2x1e4[1], 0.0f);
    // Ks at its limits: the largest whose slope fits a float, and one beyond it.
    EXPECT_TRUE(inv_a1_of(std::numeric_limits<float>::max() / 58.1f));
    EXPECT_FALSE(inv_a1_of(std::numeric_limits<float>::max() / 58.0f));
    // 1e38 × 58.06 is past the float maximum, so the store refuses it on Edit3.
    f.ch[0].ks = "1e38";
    auto e = phcal_store(f, sl);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->control, "Edit3");
    // A negative Ks is accepted and makes the stored slope positive.
    f.ch[0].ks = "-1e36";
    ASSERT_FALSE(phcal_store(f, sl));
    EXPECT_GT(sl.inv_a1[1], 0.0f);
}

TEST(PhCalibration, TemperatureCorrection) {
    // The correction moves a0 by the typed temperature minus the reading. For example, 0.3 - 24.6
    // + 25 = 0.7, and 0.3 - 25 + 24 = -0.7. The typed temperature is stored in parameter 19 with
    // one decimal, and typing the reading itself, as in the 0 case, leaves a0 unchanged.
    struct Case {
        float reading, a0;
        const char* typed;
        float a0_after;
        const char* stored;
    } cases[] = {
        {24.6f, 0.3f, "25", 0.3f - 24.6f + 25.0f, "25.0"},  // 0.7
        {25.0f, 0.3f, "24", 0.3f - 25.0f + 24.0f, "24.0"},  // a reading too high: a0 falls
        {0.0f, -1.0f, "0", -1.0f, "0.0"},
        {99.0f, 0.0f, "100", 1.0f, "100.0"},
    };
    for (const Case& c : cases) {
        Tslot sl = model_slot();
        sl.val[2] = c.reading;
        sl.a0[2] = c.a0;
        PhCalForm f = phcal_load(sl, "PM-320", ReadingState::Live);
        f.ch[0].t = c.typed;
        ASSERT_FALSE(phcal_store(f, sl)) << c.typed;
        EXPECT_EQ(sl.a0[2], c.a0_after) << c.typed;
        EXPECT_EQ(sl.parval[19].str(), c.stored);
    }
    EXPECT_NEAR(corrected_a0(0.3f, 24.6f, 25.0f), 0.7f, 1e-5);  // 4-byte float arithmetic
    // The cases above accept both 0 and 100. 101, -0.1 and a non-number are each refused on Edit4.
    for (const char* bad : {"101", "-0.1", "t"}) {
        Tslot sl = model_slot();
        PhCalForm f = phcal_load(sl, "PM-320", ReadingState::Live);
        f.ch[0].t = bad;
        auto e = phcal_store(f, sl);
        ASSERT_TRUE(e) << bad;
        EXPECT_EQ(e->control, "Edit4");
    }
}

TEST(PhCalibration, NoReadingMakesNoCorrection) {
    Tslot sl = model_slot();
    sl.val[2] = std::numeric_limits<float>::quiet_NaN();
    sl.a0[2] = 0.5f;
    // A NaN reading shows as Nan. Storing it unchanged makes no correction. A typed temperature
    // has no reading to correct against, so it is refused on Edit4 and a0 is left alone.
    PhCalForm f = phcal_load(sl, "PM-320", ReadingState::Live);
    EXPECT_EQ(f.ch[0].t, "       Nan");
    ASSERT_FALSE(phcal_store(f, sl));
    EXPECT_EQ(sl.a0[2], 0.5f);
    f.ch[0].t = "25";
    auto e = phcal_store(f, sl);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->control, "Edit4");
    EXPECT_EQ(sl.a0[2], 0.5f);
}

// The live reading moves while the window is open (22.4 shown, 29.5 at OK): a temperature
// field left as shown corrects nothing, and a typed one corrects against the reading it
// showed, not the one of the moment.
TEST(PhCalibration, TemperatureCorrectedOnlyWhenTypedAndAgainstTheShownReading) {
    Tslot sl = model_slot();
    // Parameter 3 "1" turns channel 2 on, so both temperature fields are shown and both a0 values
    // can be checked.
    sl.parval[3] = "1";
    sl.val[2] = sl.val[4] = 22.4f;
    sl.a0[2] = sl.a0[4] = -39.0f;
    sl.parval[19] = sl.parval[20] = "20.0";
    PhCalForm f = phcal_load(sl, "PM-330", ReadingState::Live);
    ASSERT_TRUE(f.panel2);
    EXPECT_EQ(f.ch[0].t, "      22.4");
    sl.val[2] = sl.val[4] = 29.5f;
    // untouched is a copy, so sl still holds the uncorrected a0 values for the typed case below.
    Tslot untouched = sl;
    ASSERT_FALSE(phcal_store(f, untouched));
    EXPECT_EQ(untouched.a0[2], -39.0f);
    EXPECT_EQ(untouched.a0[4], -39.0f);
    EXPECT_EQ(untouched.parval[19].str(), "20.0");
    EXPECT_EQ(untouched.parval[20].str(), "20.0");
    // Retyped without blanks, the same text is still the field as shown.
    f.ch[0].t = "22.4";
    ASSERT_FALSE(phcal_store(f, untouched));
    EXPECT_EQ(untouched.a0[2], -39.0f);

    // Only channel 2's field is typed, so only a0[4] moves. The new value is -39 - 22.4 + 25 =
    // -36.4, using the shown 22.4 rather than the live 29.5.
    f.ch[1].t = "25";
    ASSERT_FALSE(phcal_store(f, sl));
    EXPECT_EQ(sl.a0[2], -39.0f);
    EXPECT_EQ(sl.a0[4], corrected_a0(-39.0f, 22.4f, 25.0f));
    EXPECT_EQ(sl.parval[20].str(), "25.0");
}

// A reading that is not live (zeroed when the instrument was given up, never polled, or the
// line down) is never corrected against; the message says why.
TEST(PhCalibration, TemperatureCorrectionRefusedWhenTheReadingIsNotLive) {
    const std::pair<ReadingState, const char*> cases[] = {
        {ReadingState::GivenUp, "прибор не отвечает"},
        {ReadingState::NotPolled, "прибор не опрошен"},
        {ReadingState::NotConnected, "соединение не установлено"},
    };
    for (const auto& [state, why] : cases) {
        Tslot sl = model_slot();
        sl.val[2] = 0.0f;
        sl.a0[2] = -39.0f;
        // The reading state is given only at load, since phcal_store takes none. So the refusal
        // and its reason come from the state the window was opened with.
        PhCalForm f = phcal_load(sl, "PM-320", state);
        f.ch[0].t = "25";
        auto e = phcal_store(f, sl);
        ASSERT_TRUE(e) << why;
        EXPECT_EQ(e->control, "Edit4");
        EXPECT_EQ(e->message, std::string("Температура канала 1: показание прибора не текущее (") +
                                  why + "), поправка не сделана");
        EXPECT_EQ(sl.a0[2], -39.0f);
        // Left as shown, the rest of the window is stored as usual.
        f.ch[0].t = f.shown[0].text;
        f.ch[0].phi = "7";
        ASSERT_FALSE(phcal_store(f, sl)) << why;
        EXPECT_EQ(sl.a0[1], 7.0f);
        EXPECT_EQ(sl.a0[2], -39.0f);
    }
}

// panel2 is set only for a PM-330 whose parameter 3 is not "0". With both parameters "3", both
// channels are disabled. Channel 2's pHi reaches parameter 4 as "7.00" only when its panel is
// shown; otherwise parameter 4 keeps "5".
TEST(PhCalibration, ChannelsShownAndStored) {
    struct Case {
        const char *type, *p1, *p3;
        bool panel2, enabled1, enabled2;
    } cases[] = {
        {"PM-330", "1", "1", true, true, true},
        {"PM-330", "1", "0", false, true, true},  // channel 2 off: hidden, not stored
        {"PM-330", "3", "3", true, false, false},
        {"PM-320", "1", "1", false, true, true},
        {"PM-310", "1", "2", false, true, true},
    };
    for (const Case& c : cases) {
        Tslot sl = model_slot();
        sl.parval[1] = c.p1;
        sl.parval[3] = c.p3;
        sl.parval[4] = "5";
        sl.val[2] = sl.val[4] = 20.0f;
        PhCalForm f = phcal_load(sl, c.type, ReadingState::Live);
        EXPECT_EQ(f.panel2, c.panel2) << c.type << c.p3;
        EXPECT_EQ(f.enabled1, c.enabled1);
        EXPECT_EQ(f.enabled2, c.enabled2);
        f.ch[1].phi = "7";
        ASSERT_FALSE(phcal_store(f, sl));
        EXPECT_EQ(sl.parval[4].str(), c.panel2 ? "7.00" : "5") << c.type << c.p3;
    }
    // Millivolt mode: the disabled fields are still written back.
    Tslot sl = model_slot();
    // Parameter 2 "7.1" loads into the disabled pHi field. The unchanged store writes it to a0[1]
    // as 7.1 and back to parameter 2 as "7.10".
    sl.parval[1] = "3";
    sl.parval[2] = "7.1";
    sl.val[2] = 20.0f;
    PhCalForm f = phcal_load(sl, "PM-320", ReadingState::Live);
    ASSERT_FALSE(phcal_store(f, sl));
    EXPECT_EQ(sl.a0[1], 7.1f);
    EXPECT_EQ(sl.parval[2].str(), "7.10");
    // Ranges of pHi and Ei.
    for (auto [field, text] : {std::pair{0, "16.5"}, {1, "2001"}, {1, "-2000.5"}}) {
        Tslot s = model_slot();
        s.val[2] = 20.0f;
        PhCalForm g = phcal_load(s, "PM-320", ReadingState::Live);
        (field == 0 ? g.ch[0].phi : g.ch[0].ei) = text;
        auto e = phcal_store(g, s);
        ASSERT_TRUE(e) << text;
        EXPECT_EQ(e->control, field == 0 ? "Edit1" : "Edit2");
    }
}
