// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/panel_layout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/default_type.h"

using namespace kalvor;

namespace {

// Types: 1 PM-330, 2 PM-310, 3 PM-320, 4 generic "m-g3" (3 visualised), 5 generic "m-g8".
DeviceModel layout_model() {
    // Types 1 to 3 are default_type renamed. Types 4 and 5 have eight sensors with 3 or 8 of them
    // visualised, and sensor column 2 holds "S<j>°".
    DeviceModel m;
    m.types[1] = default_type();
    m.types[2] = default_type();
    m.types[2].name = "PM-310";
    m.types[3] = default_type();
    m.types[3].name = "PM-320";
    for (int t = 4; t <= 5; ++t) {
        Ttip& g = m.types[t];
        g.name = t == 4 ? "m-g3" : "m-g8";
        g.nsens = 8;
        g.nvis = t == 4 ? 3 : 8;
        for (int j = 1; j <= 8; ++j) {
            g.sens[1][j] = "Сигнал " + std::to_string(j);
            g.sens[2][j] = "S" + std::to_string(j) + "°";
        }
    }
    m.ntypes = 5;
    return m;
}

// A one-instrument object of the given type text with the two channel-mode parameters.
DeviceModel object_of(const std::string& type, const std::string& p1 = "1",
                      const std::string& p3 = "1", const std::string& poll = "1") {
    // nach_zap fills slot 1 from the type named in the composition row. Poll, name and parameters
    // 1 and 3 are then set over it, so each test picks the channel modes. The slot's name differs
    // from the row's, so the tests can tell which one the title uses.
    DeviceModel m = layout_model();
    m.obj.kvo = 1;
    m.comp[1].cells[0] = "1";
    m.comp[1].cells[1] = "Имя из таблицы";
    m.comp[1].cells[2] = type;
    m.comp[1].cells[3] = poll;
    nach_zap(m, 1);
    m.slots[1].poll = poll == "1" ? 1 : 0;
    m.slots[1].name = "Имя слота";
    m.slots[1].parval[1] = p1;
    m.slots[1].parval[3] = p3;
    return m;
}

using Row = std::optional<std::string>;
// A caption expected as kKeep means pan_setup leaves that row's caption unset.
constexpr std::nullopt_t kKeep = std::nullopt;

struct ModelCase {
    const char* what;
    const char* type;
    const char* p1;
    const char* p3;
    std::vector<bool> visible;  // rows 1..4
    std::vector<Row> captions;  // rows 1..4; kKeep: caption left as it was
    int height;                 // without pan_dh
};

}  // namespace

// Rows 1 to 4 follow parameters 1 and 3. "3" shows the channel in mV, "0" turns channel 2 off on
// PM-330, and PM-310 with "2" shows " pH25". Modes are compared as whole texts, so " 3" and "00"
// match nothing. The height is 88 with two rows and 135 with four, before dh.
TEST(PanelLayout, InstrumentModels) {
    const ModelCase cases[] = {
        {"PM-330, channel 2 off",
         "PM-330",
         "1",
         "0",
         {true, true, false, false},
         {"   pH", "   t°C  ", "   pH2", "   t2°C  "},
         88},
        {"PM-330, channel 2 in mV",
         "PM-330",
         "1",
         "3",
         {true, true, true, true},
         {"   pH", "   t°C  ", "Е2,мВ", "   t2°C  "},
         135},
        {"PM-330, channel 1 in mV",
         "PM-330",
         "3",
         "1",
         {true, true, true, true},
         {"Е,мВ", "   t°C  ", "   pH2", "   t2°C  "},
         135},
        {"PM-330, modes compared whole",
         "PM-330",
         " 3",
         "00",
         {true, true, true, true},
         {"   pH", "   t°C  ", "   pH2", "   t2°C  "},
         135},
        {"PM-320 never shows channel 2",
         "PM-320",
         "1",
         "1",
         {true, true, false, false},
         {"   pH", "   t°C  ", "   pH2", "   t2°C  "},
         88},
        {"PM-320 in mV",
         "PM-320",
         "3",
         "3",
         {true, true, false, false},
         {"Е,мВ", "   t°C  ", "Е2,мВ", "   t2°C  "},
         88},
        {"PM-310 with compensation",
         "PM-310",
         "2",
         "1",
         {true, true, false, false},
         {" pH25", "   t°C  ", kKeep, "   t2°C  "},
         88},
        {"PM-310 plain pH",
         "PM-310",
         "1",
         "0",
         {true, true, false, false},
         {"   pH", "   t°C  ", kKeep, "   t2°C  "},
         88},
        {"PM-310 in mV wins",
         "PM-310",
         "3",
         "1",
         {true, true, false, false},
         {"Е,мВ", "   t°C  ", kKeep, "   t2°C  "},
         88},
    };
    for (const auto& c : cases) {
        // Each case runs with allowance 0 and 7, to show that dh is added straight onto the
        // height.
        for (uint16_t dh : {uint16_t{0}, uint16_t{7}}) {
            SCOPED_TRACE(std::string(c.what) + ", pan_dh " + std::to_string(dh));
            DeviceModel m = object_of(c.type, c.p1, c.p3);
            PanelLayout l = pan_setup(m, 1, dh);
            EXPECT_TRUE(l.laid_out);
            EXPECT_TRUE(l.show);
            EXPECT_EQ(l.title, "Имя из таблицы");
            EXPECT_EQ(l.menu, PanelMenu::Model);
            EXPECT_EQ(l.height, c.height + dh);
            for (int i = 1; i <= 4; ++i) {
                EXPECT_EQ(l.rows[i].visible, std::optional<bool>(c.visible[i - 1])) << "row " << i;
                EXPECT_EQ(l.rows[i].caption, c.captions[i - 1]) << "row " << i;
            }
            for (int i = 5; i <= 8; ++i) {
                EXPECT_EQ(l.rows[i].visible, std::optional<bool>(false)) << "row " << i;
                EXPECT_FALSE(l.rows[i].caption) << "row " << i;
            }
        }
    }
}

// Generic types take the title from the slot. The height is dh + 24 per visualised row + 40: with
// dh 5 and three rows, 5 + 72 + 40 = 117.
TEST(PanelLayout, GenericTypes) {
    struct Case {
        const char* type;
        int nvis;
    } cases[] = {{"m-g3", 3}, {"m-g8", 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        DeviceModel m = object_of(c.type);
        PanelLayout l = pan_setup(m, 1, 5);
        EXPECT_TRUE(l.laid_out);
        EXPECT_TRUE(l.show);
        EXPECT_EQ(l.title, "Имя слота");  // the slot's name, not the composition's
        EXPECT_EQ(l.menu, PanelMenu::Generic);
        EXPECT_EQ(l.height, 5 + 24 * c.nvis + 40);
        for (int i = 1; i <= 8; ++i) {
            const bool shown = i <= c.nvis;
            EXPECT_EQ(l.rows[i].visible, std::optional<bool>(shown)) << "row " << i;
            if (shown)
                EXPECT_EQ(l.rows[i].caption, "S" + std::to_string(i) + "°") << "row " << i;
            else
                EXPECT_FALSE(l.rows[i].caption) << "row " << i;
        }
    }
}

TEST(PanelLayout, GenericWithThreeRowsIsHeight112PlusAllowance) {
    DeviceModel m = object_of("m-g3");
    // 24·3 + 40 = 112 when there is no allowance.
    EXPECT_EQ(pan_setup(m, 1, 0).height, 112);
}

TEST(PanelLayout, TypesWithoutLayoutStayHiddenAndUntouched) {
    // Only rows 5..8 are hidden; rows 1..4, the caption and the menu are left alone.
    for (const char* type : {"XYZ", "", "M-g3", "m-unknown", "PM-330 ", "pm-330"}) {
        SCOPED_TRACE(std::string("type '") + type + "'");
        DeviceModel m = object_of(type);
        PanelLayout l = pan_setup(m, 1, 0);
        EXPECT_FALSE(l.laid_out);
        EXPECT_FALSE(l.show);
        EXPECT_EQ(l.menu, PanelMenu::None);
        EXPECT_TRUE(l.title.empty());
        // Rows 1 to 4 keep an unset visible flag, so pan_setup leaves them as they were.
        for (int i = 1; i <= 4; ++i) EXPECT_FALSE(l.rows[i].visible) << "row " << i;
        for (int i = 5; i <= 8; ++i)
            EXPECT_EQ(l.rows[i].visible, std::optional<bool>(false)) << "row " << i;
    }
}

TEST(PanelLayout, UnpolledSlotIsLaidOutButHidden) {
    for (const char* type : {"PM-330", "PM-310", "m-g3"}) {
        SCOPED_TRACE(type);
        DeviceModel m = object_of(type, "1", "1", "0");
        PanelLayout l = pan_setup(m, 1, 0);
        EXPECT_TRUE(l.laid_out);
        EXPECT_FALSE(l.show);
    }
}

TEST(PanelLayout, ModelMissingFromTypeTableIsStillLaidOut) {
    // The layout compares only the composition text.
    DeviceModel m = object_of("PM-310", "2", "1");
    m.types[2].name = "другое";
    PanelLayout l = pan_setup(m, 1, 0);
    EXPECT_TRUE(l.laid_out);
    EXPECT_EQ(l.rows[1].caption, " pH25");
}

TEST(PanelLayout, ChromeAllowance) {
    const struct {
        int outer;
        uint16_t dh;
    } cases[] = {{235, 7}, {228, 0}, {248, 20}, {249, 0}, {200, 0}, {260, 0}, {201, 0}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(pan_dh_of(c.outer), c.dh) << "outer " << c.outer;
}

TEST(PanelLayout, CaptionColours) {
    // Only rows 3 and 4, the second channel's, get blue captions.
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(panel_caption_blue(i), i == 3 || i == 4) << i;
}

TEST(PanelLayout, MenuItems) {
    EXPECT_EQ(panel_menu_items(PanelMenu::Model),
              (std::vector<std::string>{"Настройка прибора", "Уст. электродов", "Калибровка",
                                        "Настройка визуализ."}));
    EXPECT_EQ(
        panel_menu_items(PanelMenu::Generic),
        (std::vector<std::string>{"Настройка", "Калибровка", "Параметры", "Настр. визуализ."}));
    EXPECT_TRUE(panel_menu_items(PanelMenu::None).empty());
}

// model_menu_pick records the slot and its type number: PM-320 is type 3, and an unknown
// composition type gives 15. While any of the three dialogs is open it refuses and leaves dlg_slot
// and dlg_tip alone.
TEST(PanelLayout, ModelMenuPickGuardAndType) {
    DeviceModel m = object_of("PM-320");
    m.obj.kvo = 2;
    m.comp[2].cells[2] = "нет такого";

    PanelShared p;
    EXPECT_TRUE(model_menu_pick(m, p, 1));
    EXPECT_EQ(p.dlg_slot, 1);
    EXPECT_EQ(p.dlg_tip, 3);
    EXPECT_TRUE(model_menu_pick(m, p, 2));
    EXPECT_EQ(p.dlg_slot, 2);
    EXPECT_EQ(p.dlg_tip, 15);

    for (bool PanelShared::*flag :
         {&PanelShared::elec_open, &PanelShared::inst_open, &PanelShared::phcal_open}) {
        PanelShared q;
        q.dlg_slot = 9;
        q.dlg_tip = 9;
        q.*flag = true;
        EXPECT_FALSE(model_menu_pick(m, q, 1));
        EXPECT_EQ(q.dlg_slot, 9);
        EXPECT_EQ(q.dlg_tip, 9);
    }
    // Close requests do not block opening.
    PanelShared r;
    r.elec_close = r.inst_close = r.phcal_close = true;
    EXPECT_TRUE(model_menu_pick(m, r, 1));
}
