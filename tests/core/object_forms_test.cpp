// SPDX-License-Identifier: GPL-3.0-or-later
// The object window's and the types master's entries: filling from the model, the checks that
// keep wrong entries out, and storing them back.
#include <gtest/gtest.h>

#include <functional>

#include "model/default_type.h"
#include "model/object_form.h"
#include "model/type_form.h"
#include "model/types_file.h"
#include "sim/demo_files.h"

using namespace kalvor;

namespace {

// The demo types plus the demo object: a model that every check in this file starts from.
DeviceModel demo() {
    DeviceModel m;
    make_demo_types(m);
    make_demo_object(m);
    return m;
}

}  // namespace

// object_form fills the grid with row numbers in column 0, captions in row 0, and the composition
// texts in columns 1 to 4. store_object_form then rebuilds obj and every comp row up to kvo from
// the form alone.
TEST(ObjectForm, FillsFromTheModelAndStoresBack) {
    DeviceModel m = demo();
    ObjectForm f = object_form(m, blank_object_form());
    EXPECT_EQ(f.comp.at(1, 0), "Имя");
    EXPECT_EQ(f.comp.at(0, 15), "15");
    EXPECT_EQ(f.kvo, m.obj.kvo);
    EXPECT_EQ(f.comp.at(2, 4), m.comp[4].type());
    // check_object_form returns an error only when an entry is wrong, so an empty result means
    // every entry passes.
    EXPECT_FALSE(check_object_form(f, m));

    DeviceModel back = demo();
    back.obj = {};
    store_object_form(f, back);
    EXPECT_EQ(back.obj, m.obj);
    for (int r = 1; r <= m.obj.kvo; ++r) EXPECT_EQ(back.comp[r], m.comp[r]);
}

TEST(ObjectForm, RaisingTheCountFillsOnlyTheAddedSlots) {
    DeviceModel m = demo();
    m.obj.kvo = 3;
    m.slots[2].por1[1] = 42.5f;
    m.slots[2].clb[1][1][1] = "4.01";
    ObjectForm f = object_form(m, blank_object_form());
    f.kvo = 5;
    for (int r : {4, 5}) {
        f.comp.at(1, r) = "Новый " + std::to_string(r);
        f.comp.at(2, r) = "PM-330";
        f.comp.at(3, r) = "1";
        f.comp.at(4, r) = "data/pH" + std::to_string(r) + "/";
    }
    m.slots[4].por1[1] = 99.0f;
    ASSERT_FALSE(check_object_form(f, m));
    // The count rises from 3, the count before editing, to 5. Slots 4 and 5 are refilled from
    // their type's defaults, which replaces the 99.0 put into slot 4 beforehand. Slots 1 to 3 keep
    // their values, calibration texts included.
    confirm_object_form(f, m, 3, true);
    EXPECT_EQ(m.obj.kvo, 5);
    EXPECT_EQ(m.slots[2].por1[1], 42.5f);  // kept
    EXPECT_EQ(m.slots[2].clb[1][1][1], "4.01");
    EXPECT_EQ(m.slots[4].por1[1], -2.0f);  // PM-330 default
    EXPECT_EQ(m.slots[5].name, "Новый 5");
    EXPECT_EQ(m.slots[5].parval[17], "-7");

    // Unchanged count: nothing is refilled, only the names follow the grid.
    m.slots[4].por1[1] = 7.5f;
    f.comp.at(1, 4) = "Другое имя длинное";
    // Only the last text written into the cell reaches the slot's name.
    f.comp.at(1, 4) = "Другое имя";
    confirm_object_form(f, m, 5, false);
    EXPECT_EQ(m.slots[4].por1[1], 7.5f);
    EXPECT_EQ(m.slots[4].name, "Другое имя");
}

TEST(ObjectForm, ChecksNameTheFirstWrongEntry) {
    struct Case {
        const char* what;
        std::function<void(ObjectForm&)> edit;
        const char* field;
        int col, row;
        const char* text;
    };
    // Each case breaks one entry of a valid form. The error must name the widget, the grid cell
    // (-1,-1 for a field outside the grid) and a fragment of the message. The cases show the
    // limits: port 10, count 16, a 100-character init, a 95-digit phone, a 15-letter name and a
    // 41-character folder are all refused, and type names match case-sensitively.
    const Case cases[] = {
        {"port", [](ObjectForm& f) { f.com = 10; }, "SpinEdit1", -1, -1, "«COM»"},
        {"speed", [](ObjectForm& f) { f.speed = 4; }, "ComboBod", -1, -1, "«Бод»"},
        {"count", [](ObjectForm& f) { f.kvo = 16; }, "Spinkvo", -1, -1, "«К-во устройств»"},
        {"init", [](ObjectForm& f) { f.modem_init = std::string(100, 'A'); }, "Editinimod", -1, -1,
         "длиннее 99"},
        {"phone", [](ObjectForm& f) { f.phone = std::string(95, '5'); }, "Edittlf", -1, -1,
         "длиннее 94"},
        {"name", [](ObjectForm& f) { f.comp.at(1, 2) = "ПятнадцатьБукв!"; }, "StringGrid1", 1, 2,
         "строка 2, «Имя»: длиннее 14"},
        {"type", [](ObjectForm& f) { f.comp.at(2, 3) = "pm-330"; }, "StringGrid1", 2, 3,
         "нет такого типа"},
        {"poll", [](ObjectForm& f) { f.comp.at(3, 1) = "да"; }, "StringGrid1", 3, 1, "«Опрос»"},
        {"folder", [](ObjectForm& f) { f.comp.at(4, 4) = std::string(41, 'd'); }, "StringGrid1", 4,
         4, "длиннее 40"},
    };
    const DeviceModel m = demo();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectForm f = object_form(m, blank_object_form());
        c.edit(f);
        auto e = check_object_form(f, m);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->field, c.field);
        EXPECT_EQ(e->col, c.col);
        EXPECT_EQ(e->row, c.row);
        EXPECT_NE(e->text.find(c.text), std::string::npos) << e->text;
        // Every message begins with the same "Ошибка ввода" lead.
        EXPECT_EQ(e->text.rfind("Ошибка ввода", 0), 0u);
    }
    // Rows beyond the count are not looked at; fourteen Cyrillic letters fit a name.
    ObjectForm f = object_form(m, blank_object_form());
    // With the count at 2, row 3's unknown type is never checked. The fourteen-letter Cyrillic
    // name passes, so the 14 limit counts letters rather than bytes.
    f.kvo = 2;
    f.comp.at(2, 3) = "нет";
    f.comp.at(1, 1) = "ЧетырнадцатьБк";
    EXPECT_FALSE(check_object_form(f, m));
}

// Cells a legacy station wrote and nobody touched are kept; an edited one is checked, as is
// every cell of a row added since the window was filled.
TEST(ObjectForm, LegacyCellsAreCheckedOnlyWhenEdited) {
    // Each legacy cell here breaks the strict rules. The name is longer than 14, the poll cell is
    // empty, the type is unknown, the folder is 41 characters, the row number is "04", and the
    // phone is 95 digits.
    DeviceModel m = demo();
    m.comp[1].cells[1] = "Ввод воды, основной ввод";
    m.comp[2].cells[3] = "";
    m.comp[3].cells[2] = "PM-325";
    m.comp[4].cells[4] = std::string(41, 'd');
    m.comp[4].cells[0] = "04";
    m.obj.phone = std::string(95, '5');
    const ObjectForm loaded = object_form(m, blank_object_form());
    ASSERT_TRUE(check_object_form(loaded, m));  // the strict check refuses them
    // check_object_edits checks only what differs from the form as loaded, so an unchanged form
    // gives no error.
    EXPECT_FALSE(check_object_edits(loaded, loaded, m));

    DeviceModel back = m;
    store_object_form(loaded, back);
    // Storing the unchanged form writes the legacy texts back as they were, including the "04"
    // number cell.
    EXPECT_EQ(back.comp, m.comp);  // number cells included
    EXPECT_EQ(back.obj, m.obj);

    struct Case {
        const char* what;
        std::function<void(ObjectForm&)> edit;
        int col, row;  // -1: a property
    };
    // Each case edits one entry, and the error must point at it. In the added row, the first wrong
    // cell is the poll cell that was never filled, because every cell of an added row is checked.
    // An edited cell must pass in full: the shortened name is still longer than 14 letters.
    const Case cases[] = {
        {"poll", [](ObjectForm& f) { f.comp.at(3, 2) = "2"; }, 3, 2},
        {"type", [](ObjectForm& f) { f.comp.at(2, 3) = "PM-326"; }, 2, 3},
        {"name", [](ObjectForm& f) { f.comp.at(1, 1) = "Ввод воды, основной"; }, 1, 1},
        {"phone", [](ObjectForm& f) { f.phone += "5"; }, -1, -1},
        {"added row",
         [](ObjectForm& f) {
             f.kvo = 5;
             f.comp.at(1, 5) = "Новый";
             f.comp.at(2, 5) = "PM-330";
             f.comp.at(4, 5) = "data/";
         },
         3, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectForm f = loaded;
        c.edit(f);
        auto e = check_object_edits(f, loaded, m);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->col, c.col);
        EXPECT_EQ(e->row, c.row);
    }
    // Another cell of a legacy row edited: the row's untouched legacy cells pass.
    ObjectForm f = loaded;
    // Row 2's empty poll cell and row 3's unknown type stay as loaded while other cells of those
    // rows change validly. Checking goes cell by cell, not row by row.
    f.comp.at(1, 2) = "Отстойник 2";
    f.comp.at(3, 3) = "0";
    EXPECT_FALSE(check_object_edits(f, loaded, m));
}

// unkept_entries names each loaded value that the shown widget cannot hold. Port 0 shows as 1 in a
// spin box of 1 to 9, speed item 7 is missing from the list, and a folder cell differs from the
// loaded one. unkept_text joins the names with "; " after a fixed lead, and gives an empty text
// for no names.
TEST(ObjectForm, EntriesTheWindowCannotHoldAreNamed) {
    const DeviceModel m = demo();
    ObjectForm loaded = object_form(m, blank_object_form());
    EXPECT_TRUE(unkept_entries(loaded, loaded).empty());
    EXPECT_EQ(unkept_text({}), "");
    loaded.com = 0;
    loaded.speed = 7;
    ObjectForm shown = loaded;
    shown.com = 1;     // a spin box of 1..9
    shown.speed = -1;  // a list without that item
    shown.comp.at(4, 2) = "changed";
    const std::vector<std::string> names = unkept_entries(loaded, shown);
    EXPECT_EQ(names, (std::vector<std::string>{"COM 0", "«Бод»: пункт 7",
                                               "строка 2, «Каталог для данных»"}));
    EXPECT_EQ(unkept_text(names),
              "Не сохранится как в файле объекта (окно не может это показать): COM 0; «Бод»: "
              "пункт 7; строка 2, «Каталог для данных»");
}

TEST(ObjectForm, FileNamesAndDetection) {
    const std::pair<const char*, const char*> pictures[] = {
        {"plan", "plan.jpg"}, {"plan.jpg", "plan.jpg"}, {"a.png", "a.png"}, {"dir/x", "dir/x.jpg"}};
    // A name without an extension gains ".jpg", and "a.png" keeps its own.
    for (auto [in, out] : pictures) EXPECT_EQ(with_picture_extension(in), out);
    const std::pair<const char*, const char*> types[] = {
        {"pHtip", "pHtip.tp"}, {"x.tp", "x.tp"}, {"x.t", "x.t.tp"}, {"a.bc", "a.bc"}};
    // "x.t" gains ".tp", while "a.bc" is kept as it is.
    for (auto [in, out] : types) EXPECT_EQ(with_types_extension(in), out);

    DeviceModel m = demo();
    m.slots[3].pan_x = 500;
    // Starting at slot 4, slot 3's 500 survives while slot 4 gets 50, matching the "starting with
    // No 4" hint that detect_hint gives for 4.
    detect_offsets(m, 4);
    EXPECT_EQ(m.slots[3].pan_x, 500);
    EXPECT_EQ(m.slots[4].pan_x, 50);
    EXPECT_EQ(m.slots[15].pan_y, 200);
    EXPECT_EQ(detect_hint(4), "Начиная с No 4");
}

// clear_type_form resets the page to PM-330, type number 1 and count 1. Storing it gives exactly
// default_type. After a trip through the types file, the sizes of its parameter types (column 2)
// add up to 52 bytes.
TEST(TypeForm, ClearAndSaveGivesTheDefaultTypeOnly) {
    TypeForm f = blank_type_form();
    f.name = "m-old";
    f.number = 3;
    f.count = 3;
    clear_type_form(f);
    EXPECT_EQ(f.name, "PM-330");
    EXPECT_EQ(f.number, 1);
    EXPECT_EQ(f.count, 1);
    ASSERT_FALSE(check_type_form(f, true));
    DeviceModel m;
    store_type(f, m.types[1]);
    m.ntypes = 1;
    EXPECT_EQ(m.types[1], default_type());
    DeviceModel back;
    decode_types(encode_types(m).data(), encode_types(m).size(), back);
    ASSERT_EQ(back.ntypes, 1);
    int block = 0;
    for (int k = 1; k <= back.types[1].npar; ++k)
        block += param_size(back.types[1].par[2][k].str());
    EXPECT_EQ(block, 52);
}

// load_type takes the counts from the type, but keeps grid rows past them. Sensor row 2 and
// parameter 17 still show the default type's texts, ready for a raised count.
TEST(TypeForm, LoadingLimitsCountsAndKeepsRowsBeyondThem) {
    TypeForm f = blank_type_form();
    load_type(f, default_type());
    Ttip small;
    small.name = "m-one";
    small.nsens = small.nvis = small.npar = 1;
    small.sens[1][1] = "Один";
    load_type(f, small);
    EXPECT_EQ(f.nsens, 1);
    EXPECT_EQ(f.npar, 1);
    EXPECT_EQ(f.ndis, 0);
    EXPECT_TRUE(f.comment.empty());
    EXPECT_EQ(f.sens.at(1, 1), "Один");
    EXPECT_EQ(f.sens.at(1, 2), "ПАРАМЕТР T");  // beyond the count: kept for a raised count
    EXPECT_EQ(f.par.at(3, 17), "-7");
}

// An unused type number shows an empty page with the counts at the bottom of their ranges,
// nothing of the type shown before; left without a name, it is not stored.
TEST(TypeForm, AnUnusedTypeShowsAnEmptyPageThatCanBeLeft) {
    TypeForm f = blank_type_form();
    load_type(f, default_type());
    const Ttip empty;
    // type_unused tells a default-constructed Ttip apart from a type in use.
    ASSERT_TRUE(type_unused(empty));
    ASSERT_FALSE(type_unused(default_type()));
    load_type(f, empty);
    EXPECT_EQ(f.name, "");
    EXPECT_EQ(f.nsens, 1);
    EXPECT_EQ(f.npar, 1);
    EXPECT_TRUE(f.comment.empty());
    EXPECT_EQ(f.sens.at(1, 1), "");
    EXPECT_EQ(f.sens.at(1, 2), "");
    EXPECT_EQ(f.par.at(3, 17), "");
    EXPECT_EQ(f.par.at(0, 30), "30");
    EXPECT_EQ(f.sens.at(15, 0), "GRdel");
    // page_blank holds only while nothing is typed. page_left_unstored holds while the name is
    // empty and the type loaded is unused, whatever else was typed.
    EXPECT_TRUE(page_blank(f));
    EXPECT_TRUE(page_left_unstored(f, empty));

    f.sens.at(1, 1) = "Давление";  // typed, still without a name: not stored, not blank
    EXPECT_FALSE(page_blank(f));
    EXPECT_TRUE(page_left_unstored(f, empty));
    f.name = "m-p";  // named: checked and stored like any type
    EXPECT_FALSE(page_left_unstored(f, empty));
    f.name.clear();  // a type in use whose name was erased is checked, not dropped
    EXPECT_FALSE(page_left_unstored(f, default_type()));
}

TEST(TypeForm, StoresAGenericTypeWithEveryParameterKind) {
    TypeForm f = blank_type_form();
    f.name = "m-pH2";
    f.nsens = 2;
    f.nvis = 2;
    f.npar = 3;
    f.ndis = 1;
    for (int j = 1; j <= 2; ++j)
        for (int c = 1; c <= kSensCols; ++c) f.sens.at(c, j) = c <= 2 ? "S" : "1";
    const char* par[3][3] = {
        {"Режим", "BYTE", "2"}, {"Смещение", "INTEGER", "-7"}, {"Порог", "REAL", "6.5"}};
    for (int k = 1; k <= 3; ++k)
        for (int c = 1; c <= 3; ++c) f.par.at(c, k) = par[k - 1][c - 1];
    f.dis.at(1, 1) = "Авария";
    f.comment = {};
    ASSERT_FALSE(check_type_form(f, false));
    Ttip t;
    store_type(f, t);
    EXPECT_EQ(t.ncom, 0);
    EXPECT_EQ(t.par[2][2], "INTEGER");
    EXPECT_EQ(t.dis[1], "Авария");

    Tslot sl;
    // nzap fills the slot only when the given type name equals the form's name. On a mismatch it
    // returns false and leaves parval[3] empty. On a match, the slot takes the parameter values
    // and the sensor texts: short name "S" and decimals 1.
    EXPECT_FALSE(nzap(f, "m-pH3", sl));
    EXPECT_EQ(sl.parval[3], "");
    EXPECT_TRUE(nzap(f, "m-pH2", sl));
    EXPECT_EQ(sl.parval[3], "6.5");
    EXPECT_EQ(sl.dec[1], 1);
    EXPECT_EQ(sl.sname[2], "S");
}

TEST(TypeForm, ChecksNameTheFirstWrongEntry) {
    struct Case {
        const char* what;
        std::function<void(TypeForm&)> edit;
        bool saving;
        const char* field;
        int col, row;
        const char* text;
    };
    // Each case edits a cleared PM-330 form. With saving set, a type number past the count (2 of
    // 1) is also refused. The limits shown are: count 1 to 15, parameters 1 to 30, sensor text 15,
    // BYTE 0 to 255, value text 10, discrete text 50 and comment 30 lines. Type names must be
    // upper case.
    const Case cases[] = {
        {"no name", [](TypeForm& f) { f.name.clear(); }, false, "Edit1", -1, -1, "«Тип»"},
        {"16 types", [](TypeForm& f) { f.count = 16; }, false, "SpinEdit2", -1, -1, "от 1 до 15"},
        {"beyond count", [](TypeForm& f) { f.number = 2; }, true, "SpinEdit3", -1, -1, "не войдёт"},
        {"31 params", [](TypeForm& f) { f.npar = 31; }, false, "SpinEdit6", -1, -1, "от 1 до 30"},
        {"sensor text", [](TypeForm& f) { f.sens.at(4, 2) = "7,0"; }, false, "StringGrid2", 4, 2,
         "«ПОР1»: не число"},
        {"decimals", [](TypeForm& f) { f.sens.at(3, 1) = "1.5"; }, false, "StringGrid2", 3, 1,
         "целое"},
        {"sensor width", [](TypeForm& f) { f.sens.at(1, 3) = std::string(16, 'x'); }, false,
         "StringGrid2", 1, 3, "длиннее 15"},
        {"param type", [](TypeForm& f) { f.par.at(2, 5) = "byte"; }, false, "StringGrid3", 2, 5,
         "BYTE, INTEGER или REAL"},
        {"byte range", [](TypeForm& f) { f.par.at(3, 1) = "256"; }, false, "StringGrid3", 3, 1,
         "от 0 до 255"},
        {"real text", [](TypeForm& f) { f.par.at(3, 2) = "abc"; }, false, "StringGrid3", 3, 2,
         "не число"},
        {"integer text", [](TypeForm& f) { f.par.at(3, 17) = "-7.5"; }, false, "StringGrid3", 3, 17,
         "не целое"},
        {"value width", [](TypeForm& f) { f.par.at(3, 2) = "1.000000000"; }, false, "StringGrid3",
         3, 2, "длиннее 10"},
        {"discrete",
         [](TypeForm& f) {
             f.ndis = 1;
             f.dis.at(1, 1) = std::string(51, 'd');
         },
         false, "StringGrid4", 1, 1, "длиннее 50"},
        {"comment lines", [](TypeForm& f) { f.comment.assign(31, "x"); }, false, "Memo1", -1, -1,
         "больше 30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TypeForm f = blank_type_form();
        clear_type_form(f);
        c.edit(f);
        auto e = check_type_form(f, c.saving);
        ASSERT_TRUE(e);
        // Every error here points to the master page.
        EXPECT_EQ(e->page, kMasterPage);
        EXPECT_EQ(e->field, c.field);
        EXPECT_EQ(e->col, c.col);
        EXPECT_EQ(e->row, c.row);
        EXPECT_NE(e->text.find(c.text), std::string::npos) << e->text;
    }
}
