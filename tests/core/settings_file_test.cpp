// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/settings_file.h"

#include <gtest/gtest.h>

#include "test_util.h"

using namespace kalvor;
using testutil::Raw;

namespace {
// The object path and the type file are written as texts before the numbers. The size check at 419
// counts 2 bytes in front of each text and 2 bytes per number.
Raw settings_fixture(const std::vector<uint16_t>& numbers) {
    Raw r;
    // The object path carries three single-byte non-ASCII characters, which decode_settings must
    // return as the UTF-8 text checked below.
    r.text("c:\\obj\\\xF6\xE5\xF5.dt").text("pHtip.tp");  // "цех"
    for (uint16_t v : numbers) r.u16(v);
    return r;
}
}  // namespace

TEST(SettingsFile, ReadsIndependentFixtureAndWritesItBack) {
    std::vector<uint16_t> n = {100, 50,   600,   800,            // main
                               10,  20,   500,   700,            // archive chart
                               30,  40,   480,   633,            // archive manager
                               29,                               // flags
                               5,   6,    470,   680,            // current graph
                               2,   3000, 15,                    // interval, records, autosave
                               0,   3,    65535, 1,   2, 65535,  // selectors
                               4};
    // This is the full count of numbers the format holds: four windows of four, the flags word,
    // three timing values, six selectors and the final graph count.
    ASSERT_EQ(n.size(), 27u);
    Raw r = settings_fixture(n);
    auto res = decode_settings(r.b.data(), r.b.size());
    const ProgramSettings& s = res.settings;
    EXPECT_TRUE(res.warnings.empty());
    EXPECT_EQ(s.objfile, "c:\\obj\\цех.dt");
    EXPECT_EQ(s.main, (WindowGeometry{100, 50, 600, 800}));
    EXPECT_EQ(s.archive.width, 633);
    EXPECT_EQ(s.flags, 29);
    EXPECT_EQ(s.graph, (WindowGeometry{5, 6, 470, 680}));
    EXPECT_EQ(s.records, 3000);
    // 65535 in a selector slot reads as kNoSelection.
    EXPECT_EQ(s.selectors[2], kNoSelection);
    EXPECT_EQ(s.graphs, 4);
    // Encoding the decoded settings must reproduce the fixture byte for byte.
    EXPECT_EQ(encode_settings(s), r.b);
    EXPECT_EQ(r.b.size(), 2 + 13 + 2 + 8 + 54u);
}

TEST(SettingsFile, MinimumSizes) {
    struct Case {
        const char* what;
        WindowGeometry ProgramSettings::*win;
        // When a window is too small in either dimension, both its height and width go back to the
        // defaults seen at 452 to 464 (for example 562 by 766 for the main window), not only the
        // short side.
        uint16_t h, w, want_h, want_w;
    } cases[] = {
        {"main 150 wide", &ProgramSettings::main, 600, 150, 562, 766},
        {"main fine", &ProgramSettings::main, 300, 300, 300, 300},
        {"chart too low", &ProgramSettings::chart, 199, 900, 462, 638},
        {"manager narrow", &ProgramSettings::archive, 500, 100, 467, 633},
        {"graph 600 wide", &ProgramSettings::graph, 470, 600, 463, 672},
        {"graph 700x500", &ProgramSettings::graph, 500, 700, 500, 700},
        {"graph too low", &ProgramSettings::graph, 462, 900, 463, 672},
    };
    for (const auto& c : cases) {
        ProgramSettings s;
        (s.*c.win).height = c.h;
        (s.*c.win).width = c.w;
        apply_minimum_sizes(s);
        EXPECT_EQ((s.*c.win).height, c.want_h) << c.what;
        EXPECT_EQ((s.*c.win).width, c.want_w) << c.what;
    }
}

TEST(SettingsFile, MissingShortAndRoundTrip) {
    testutil::TempDir dir;
    // A missing file is not an error: every field takes its default and no warning is given.
    SettingsRead none = read_settings(dir.file("Kalvr.cfg"));
    EXPECT_TRUE(none.warnings.empty());
    EXPECT_EQ(none.settings.objfile, "noname.dt");
    EXPECT_EQ(none.settings.tipfile, "pHtip.tp");
    EXPECT_EQ(none.settings.main.width, 766);
    EXPECT_EQ(none.settings.main.height, 562);
    EXPECT_EQ(none.settings.graph.width, 672);

    // A file that stops after the main window: the rest keeps its defaults, with a warning.
    Raw r;
    // The numbers fill left, top, height and width of the main window, and the fifth number lands
    // in chart.left.
    r.text("x.dt").text("y.tp").u16(1).u16(2).u16(300).u16(400).u16(7);
    auto shortr = decode_settings(r.b.data(), r.b.size());
    EXPECT_FALSE(shortr.warnings.empty());
    EXPECT_EQ(shortr.settings.objfile, "x.dt");
    EXPECT_EQ(shortr.settings.main.width, 400);
    EXPECT_EQ(shortr.settings.chart.left, 7);
    EXPECT_EQ(shortr.settings.chart.width, 638);

    ProgramSettings s = shortr.settings;
    // -1200 is stored as the unsigned 16-bit value 64336, and coord reads it back as signed.
    s.main.left = static_cast<uint16_t>(-1200);  // a monitor left of the first
    ASSERT_TRUE(write_settings(dir.file("Kalvr.cfg"), s));
    SettingsRead back = read_settings(dir.file("Kalvr.cfg"));
    EXPECT_EQ(back.settings, s);
    EXPECT_EQ(coord(back.settings.main.left), -1200);
}

TEST(SettingsFile, ViewFlags) {
    // Archive chart "Дата" checked, "Время" not; all three current graph boxes checked.
    uint16_t flags = kFlagChartDate | kFlagGraphDate | kFlagGraphTime | kFlagGraphSeconds;
    // Together the four flags make the same value as the fixture's flags word checked at 413.
    EXPECT_EQ(flags, 29);
}
