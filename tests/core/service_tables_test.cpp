// SPDX-License-Identifier: GPL-3.0-or-later
// The service tables between a device slot and the texts of their grids: sensor settings,
// parameters and visualisation thresholds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include "model/param_table.h"
#include "model/sensor_table.h"
#include "model/threshold_table.h"

using namespace kalvor;
using Bytes = std::vector<uint8_t>;

namespace {

// An object whose slot 1 is of a generic type with `nsens` sensors, `nvis` signals.
DeviceModel generic_object(int nsens, int nvis) {
    DeviceModel m;
    // Slot 1's composition text matches this type's name, so slot 1 resolves to type 1; slot 2
    // names "m-unknown", which no type here carries, so it exercises the unknown-type path in the
    // row-count tests.
    m.types[1].name = "m-test";
    m.types[1].nsens = static_cast<uint16_t>(nsens);
    m.types[1].nvis = static_cast<uint16_t>(nvis);
    m.ntypes = 1;
    m.obj.kvo = 2;
    m.comp[1].cells[2] = "m-test";
    m.comp[2].cells[2] = "m-unknown";
    return m;
}

// Parameter k (counting from 1) keeps its name in par[1][k] and its wire-type text in par[2][k],
// and npar ends as the pair count. For example, two pairs fill k = 1 and 2 and give npar 2.
Ttip param_type(std::initializer_list<std::pair<const char*, const char*>> pars) {
    Ttip t;
    t.name = "m-par";
    int k = 0;
    for (const auto& [name, type] : pars) {
        ++k;
        t.par[1][k] = name;
        t.par[2][k] = type;
    }
    t.npar = static_cast<uint16_t>(k);
    return t;
}

// The grid has two columns and npar + 1 rows. Column 1 takes the value texts from row 1 down,
// while row 0 and column 0 stay empty.
TextGrid param_grid(const Ttip& t, std::initializer_list<const char*> texts) {
    TextGrid g(2, t.npar + 1);
    int k = 0;
    for (const char* s : texts) g.at(1, ++k) = s;
    return g;
}

}  // namespace

// The expected triples follow height = 26 per row, second = height + top + 15 and third = second +
// 60. For example, 4 rows at top 8 give 104, 127 and 187. Nine rows are the exception, giving 233
// instead of 26·9 = 234.
TEST(GridLayout, HeightsAndButtons) {
    struct Case {
        int rows, top;
        GridLayout want;
    } cases[] = {
        {4, 8, {104, 127, 187}},   // three sensors
        {5, 48, {130, 193, 253}},  // four signals below the thresholds window's labels
        {8, 8, {208, 231, 291}},  {9, 8, {233, 256, 316}},  // nine rows would be 234
        {1, 8, {26, 49, 109}},
    };
    for (const auto& c : cases) EXPECT_EQ(grid_layout(c.rows, c.top), c.want) << c.rows;
    // The limit of 25 counts characters, not UTF-8 bytes: 11 for the prefix plus 14 for "Очень
    // длинное " makes 25, although the Cyrillic text takes about twice as many bytes.
    EXPECT_EQ(caption_text("Настройка: ", "Очень длинное имя прибора", 25),
              "Настройка: Очень длинное ");
    // A caption within the limit comes back whole.
    EXPECT_EQ(caption_text("Параметры: ", "Сброс", 25), "Параметры: Сброс");
}

TEST(SensorTable, RowsFollowTheType) {
    DeviceModel m = generic_object(3, 2);
    // The count is one header row plus one row per sensor of the slot's type: 3 sensors give 4
    // rows.
    EXPECT_EQ(sensor_table_rows(m, 1), 4);
    EXPECT_EQ(sensor_table_rows(m, 2), 1);  // unknown type: the header only
    m.types[1].nsens = 8;
    // The count follows the type's nsens when it is changed after construction.
    EXPECT_EQ(sensor_table_rows(m, 1), 9);
}

TEST(SensorTable, FilledCellByCell) {
    Tslot sl;
    sl.sname[1] = "Кислотность";
    sl.ssym[1] = "pH";
    sl.dec[1] = 2;
    sl.por1[1] = -2.0f;
    sl.por2[1] = 7.0f;
    sl.por3[1] = 12.345f;
    sl.a0[1] = 0.5f;
    sl.inv_a1[1] = 500.0f;
    sl.a2x1e4[1] = 0.0037f;
    sl.flt[1] = 3;
    sl.dec[8] = 0;
    sl.por1[8] = -1.6f;
    // No sensor count is passed, so the grid is built from the slot alone.
    const TextGrid g = fill_sensor_table(sl);
    ASSERT_EQ(g.cols(), 11);
    ASSERT_EQ(g.rows(), 9);  // every sensor's row is written, shown or not
    const char* header[11] = {"",     "Название", "Обозн.", "дроб.",    "ПОР1", "ПОР2",
                              "ПОР3", "А0",       "1/A1",   "А2*10000", "flt"};
    for (int c = 0; c < 11; ++c) EXPECT_EQ(g.at(c, 0), header[c]) << c;
    // Thresholds are shown with the row's dec decimals (12.345 at 2 gives "12.35"). A0 and 1/A1
    // always get 4 decimals, A2*10000 gets 8, and dec and flt are shown as integers.
    const char* row1[11] = {"1",     "Кислотность", "pH",       "2",          "-2.00", "7.00",
                            "12.35", "0.5000",      "500.0000", "0.00370000", "3"};
    for (int c = 0; c < 11; ++c) EXPECT_EQ(g.at(c, 1), row1[c]) << c;
    EXPECT_EQ(g.at(0, 8), "8");
    // With 0 decimals, -1.6 rounds to "-2" rather than being cut to "-1".
    EXPECT_EQ(g.at(4, 8), "-2");  // 0 decimals
    // An unset coefficient still shows its fixed 4 decimals.
    EXPECT_EQ(g.at(7, 8), "0.0000");
}

// Each case writes one cell of row 2 and checks either the stored field or the refusal. Numbers
// wrap to a byte (300 gives 44, "-1" gives 255), "$" and "x" mark hex, a leading blank is taken
// but a trailing one is refused, commas and empty texts are refused, and names are cut to 14
// characters.
TEST(SensorTable, StoredCellByCell) {
    struct Case {
        int col;
        const char* text;
        bool ok;
        std::function<bool(const Tslot&)> holds;
    } cases[] = {
        {1, "Очень длинное название датчика", true,
         [](const Tslot& s) { return s.sname[2] == "Очень длинное "; }},
        {2, "T°C", true, [](const Tslot& s) { return s.ssym[2] == "T°C"; }},
        {3, "300", true, [](const Tslot& s) { return s.dec[2] == 44; }},
        {3, "$FF", true, [](const Tslot& s) { return s.dec[2] == 255; }},
        {3, "-1", true, [](const Tslot& s) { return s.dec[2] == 255; }},
        {3, "2.0", false, nullptr},
        {4, " 7.5", true, [](const Tslot& s) { return s.por1[2] == 7.5f; }},
        {5, "7,5", false, nullptr},
        {6, "1e2", true, [](const Tslot& s) { return s.por3[2] == 100.0f; }},
        {7, "-0.25", true, [](const Tslot& s) { return s.a0[2] == -0.25f; }},
        {8, "500", true, [](const Tslot& s) { return s.inv_a1[2] == 500.0f; }},
        {9, "0.0037", true, [](const Tslot& s) { return s.a2x1e4[2] == 0.0037f; }},
        {9, "", false, nullptr},
        {10, "x10", true, [](const Tslot& s) { return s.flt[2] == 16; }},
        {10, "3 ", false, nullptr},
    };
    for (const auto& c : cases) {
        Tslot sl;
        // Every field of row 2 starts at 1, so a field the store did not reach can be told apart
        // from one it overwrote.
        sl.dec[2] = 1;
        sl.por1[2] = sl.por2[2] = sl.por3[2] = 1.0f;
        sl.a0[2] = sl.inv_a1[2] = sl.a2x1e4[2] = 1.0f;
        sl.flt[2] = 1;
        TextGrid g = fill_sensor_table(sl);
        // Row 1 gets a new name so the test can show that rows before a failing row are still
        // stored.
        g.at(1, 1) = "Первый";
        g.at(c.col, 2) = c.text;
        const Tslot before = sl;
        // The argument 4 is the row count sensor_table_rows gives for three sensors, so rows 1 to
        // 3 are stored.
        auto err = store_sensor_table(g, 4, sl);
        SCOPED_TRACE(std::string("column ") + std::to_string(c.col) + " «" + c.text + "»");
        EXPECT_EQ(sl.sname[1], "Первый");  // an earlier row is stored either way
        if (c.ok) {
            EXPECT_FALSE(err);
            EXPECT_TRUE(c.holds(sl));
        } else {
            ASSERT_TRUE(err);
            EXPECT_EQ(err->col, c.col);
            EXPECT_EQ(err->row, 2);
            EXPECT_FALSE(err->why.empty());
            // The cells before it in the row are stored, it and those after keep their values.
            if (c.col > 3) {
                // The dec cell holds the filled "1", so storing it before the failing cell still
                // leaves 1.
                EXPECT_EQ(sl.dec[2], 1);
            }
            if (c.col == 5) {
                // When column 5 fails, column 4 was stored from its filled text "1.00" and so
                // reads 1.0.
                EXPECT_EQ(sl.por1[2], 1.0f);
            }
            // por2 and flt equal their old values both when they lie after the failing cell and
            // when they were stored from their own unchanged filled texts.
            EXPECT_EQ(sl.por2[2], before.por2[2]);
            EXPECT_EQ(sl.flt[2], before.flt[2]);
        }
    }
}

TEST(SensorTable, RowsBeyondTheCountAreNotStoredAndFillStoreRoundTrips) {
    Tslot sl;
    for (int i = 1; i <= 8; ++i) {
        sl.sname[i] = "Датчик " + std::to_string(i);
        sl.ssym[i] = "S" + std::to_string(i);
        // dec cycles through 0 to 3, so the round trip covers several display precisions.
        sl.dec[i] = static_cast<uint8_t>(i % 4);
        // Thresholds with no more digits than their decimals show come back exactly.
        sl.por1[i] = -1.0f * static_cast<float>(i);
        sl.por2[i] = 2.0f * static_cast<float>(i);
        sl.por3[i] = 100.0f;
        // These coefficients are exact in binary and need no more digits than their fixed 4 or 8
        // decimals, so formatting and parsing return the same float.
        sl.a0[i] = 0.125f;
        sl.inv_a1[i] = 59.1875f;
        sl.a2x1e4[i] = 0.00390625f;
        sl.flt[i] = static_cast<uint8_t>(10 * i);
    }
    TextGrid g = fill_sensor_table(sl);
    // Row 4 lies beyond a count of 4 rows (header plus sensors 1 to 3), so its bad text must be
    // ignored rather than refused.
    g.at(5, 4) = "bad";  // row 4 is beyond three sensors
    Tslot back = sl;
    EXPECT_FALSE(store_sensor_table(g, 4, back));
    // Rows 1 to 3 match because their texts round trip, and rows 4 to 8 match because they are
    // never stored.
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(back.sname[i], sl.sname[i]);
        EXPECT_EQ(back.dec[i], sl.dec[i]);
        EXPECT_EQ(back.por2[i], sl.por2[i]) << i;
        EXPECT_EQ(back.a2x1e4[i], sl.a2x1e4[i]);
        EXPECT_EQ(back.flt[i], sl.flt[i]);
    }
    // Unknown type: nothing is stored.
    g.at(1, 1) = "Другое";
    // A row count of 1 means the header only, so the renamed row 1 is not taken.
    EXPECT_FALSE(store_sensor_table(g, 1, back));
    EXPECT_EQ(back.sname[1], sl.sname[1]);
}

TEST(ThresholdTable, RowsFromFindtipAndFilledTexts) {
    DeviceModel m = generic_object(3, 2);
    // Type 1 has nvis 2 and so gives 3 rows, and the unknown slot 2 borrows type 15's nvis of 4
    // and so gives 5 rows.
    m.types[15].nvis = 4;  // an unknown type shows the rows of type 15
    EXPECT_EQ(threshold_table_rows(m, 1), 3);
    EXPECT_EQ(threshold_table_rows(m, 2), 5);
    Tslot sl;
    sl.signame[1] = "pH";
    sl.por_min[1] = -2.0f;
    sl.por_max[1] = 8.5f;
    sl.gr_min[1] = 0.0f;
    sl.gr_max[1] = 14.0f;
    sl.gr_del[1] = 2.0f;
    const TextGrid g = fill_threshold_table(sl, 3);
    ASSERT_EQ(g.rows(), 3);
    const char* header[7] = {"",      "Название сигнала", "ПОРmin", "ПОРmax", "GRmin", "GRmax",
                             "Ц.дел."};
    for (int c = 0; c < 7; ++c) EXPECT_EQ(g.at(c, 0), header[c]);
    // Threshold values are right-aligned in 10 characters with 4 decimals, whatever the sign.
    const char* row1[7] = {"1",          "pH",         "   -2.0000", "    8.5000",
                           "    0.0000", "   14.0000", "    2.0000"};
    for (int c = 0; c < 7; ++c) EXPECT_EQ(g.at(c, 1), row1[c]) << c;
    // Rows beyond the filled signals are still numbered.
    EXPECT_EQ(g.at(0, 2), "2");
}

TEST(ThresholdTable, StoredInOrderUpToTheFirstBadCell) {
    Tslot sl;
    for (int i = 1; i <= 2; ++i) sl.por_min[i] = sl.por_max[i] = sl.gr_del[i] = 1.0f;
    TextGrid g = fill_threshold_table(sl, 3);
    // A 40-character name is stored cut to 30 characters.
    g.at(1, 1) = std::string(40, 'x');
    g.at(3, 1) = " 12.5";
    g.at(1, 2) = "Температура";
    g.at(2, 2) = "-5";
    // The comma makes column 3 of row 2 the first bad cell. Storing goes row by row and left to
    // right, so everything before this cell is already taken.
    g.at(3, 2) = "12,5";
    g.at(6, 2) = "7";
    auto err = store_threshold_table(g, 3, sl);
    ASSERT_TRUE(err);
    // The error names column 3 and row 2, and any non-empty reason is accepted.
    EXPECT_EQ(*err, (CellError{3, 2, err->why}));
    EXPECT_EQ(sl.signame[1].str(), std::string(30, 'x'));
    EXPECT_EQ(sl.por_max[1], 12.5f);
    EXPECT_EQ(sl.signame[2], "Температура");
    EXPECT_EQ(sl.por_min[2], -5.0f);
    EXPECT_EQ(sl.por_max[2], 1.0f);  // the offending field keeps its value
    EXPECT_EQ(sl.gr_del[2], 1.0f);   // and later ones are not reached
    // The message is built from the error's row and the header of the failing column, here
    // kThresholdTableHeaders[3], which is "ПОРmax".
    EXPECT_EQ(input_error_text(*err, kThresholdTableHeaders[3])
                  .rfind("Ошибка ввода: строка 2, «ПОРmax»: ", 0),
              0u);

    g.at(3, 2) = "12.5";
    // Once the text is corrected, the whole table stores, including column 6 of row 2 that was not
    // reached before.
    EXPECT_FALSE(store_threshold_table(g, 3, sl));
    EXPECT_EQ(sl.por_max[2], 12.5f);
    EXPECT_EQ(sl.gr_del[2], 7.0f);
    // Unchanged texts store the values they show.
    Tslot again = sl;
    EXPECT_FALSE(store_threshold_table(fill_threshold_table(sl, 3), 3, again));
    EXPECT_EQ(again.por_max[2], sl.por_max[2]);
}

TEST(ParamTable, FilledFromTypeAndSlot) {
    DeviceModel m = generic_object(1, 1);
    m.types[1].npar = 3;
    // The parameter count gives one header row plus npar rows. An unknown type gives the header
    // only.
    EXPECT_EQ(param_table_rows(m, 1), 4);
    EXPECT_EQ(param_table_rows(m, 2), 1);
    Ttip t = param_type({{"Адрес", "BYTE"}, {"Уставка", "REAL"}});
    Tslot sl;
    sl.parval[1] = "4";
    sl.parval[2] = "    7.2500";
    const TextGrid g = fill_param_table(t, sl, 3);
    EXPECT_EQ(g.at(0, 0), "Параметры");
    EXPECT_EQ(g.at(1, 0), "Значения");
    EXPECT_EQ(g.at(0, 1), "Адрес");
    EXPECT_EQ(g.at(1, 1), "4");
    EXPECT_EQ(g.at(0, 2), "Уставка");
    // Value texts are copied from parval as they stand, blanks included, and are not reformatted.
    EXPECT_EQ(g.at(1, 2), "    7.2500");
}

TEST(ParamTable, BlocksFromTexts) {
    struct Case {
        const char* type;
        const char* text;
        std::optional<Bytes> wire;  // none: refused
        const char* kept;           // the parval afterwards when taken
    } cases[] = {
        {"BYTE", "5", Bytes{0x05}, "5"},
        {"BYTE", "300", Bytes{0x2C}, "300"},
        {"BYTE", "-1", Bytes{0xFF}, "-1"},
        {"BYTE", "$80", Bytes{0x80}, "$80"},
        {"BYTE", "2.5", std::nullopt, nullptr},
        {"INTEGER", "-2", Bytes{0xFE, 0xFF}, "-2"},
        {"INTEGER", "70000", Bytes{0x70, 0x11}, "70000"},
        {"INTEGER", "0x1234", Bytes{0x34, 0x12}, "0x1234"},
        {"INTEGER", "32768", Bytes{0x00, 0x80}, "32768"},
        {"INTEGER", "", std::nullopt, nullptr},
        {"REAL", "6.7", Bytes{0x66, 0x66, 0xD6, 0x40}, "6.7"},
        {"REAL", "    1.2500", Bytes{0x00, 0x00, 0xA0, 0x3F}, "    1.2500"},
        {"REAL", "6,7", std::nullopt, nullptr},
        {"REAL", "1e39", std::nullopt, nullptr},
        // longer than a parval keeps: leading blanks go, and what is still too long is refused
        {"REAL", "      12.345", Bytes{0x1F, 0x85, 0x45, 0x41}, "12.345"},
        {"REAL", "0.123456789", std::nullopt, nullptr},
        {"INTEGER", "-2147483648", std::nullopt, nullptr},
        // other type texts: no bytes, the text kept cut to 10
        {"WORD", "anything at all", Bytes{}, "anything a"},
        {"byte", "5", Bytes{}, "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " «" + c.text + "»");
        // The parameter under test sits between two BYTE rows so that both the row before and the
        // row after it can be checked.
        Ttip t = param_type({{"Первый", "BYTE"}, {"Второй", c.type}, {"Третий", "BYTE"}});
        Tslot sl;
        sl.parval[2] = "old";
        sl.parval[3] = "old";
        TextGrid g = param_grid(t, {"9", c.text, "1"});
        Bytes block;
        auto err = store_param_table(t, g, 4, sl, block);
        EXPECT_EQ(sl.parval[1], "9");  // the row before is stored either way
        // The third row is stored only when the second is accepted, because storing stops at the
        // first refusal.
        EXPECT_EQ(sl.parval[3], c.wire ? "1" : "old");
        if (c.wire) {
            ASSERT_FALSE(err) << err->why;
            Bytes want{9};
            want.insert(want.end(), c.wire->begin(), c.wire->end());
            want.push_back(1);
            EXPECT_EQ(block, want);
            EXPECT_EQ(sl.parval[2], c.kept);
            // param_bytes on its own yields the same bytes that the store put into the block.
            EXPECT_EQ(param_bytes(c.type, c.text).value(), *c.wire);
        } else {
            ASSERT_TRUE(err);
            // The error points at the value column (1) of the refused parameter's row.
            EXPECT_EQ(err->col, 1);
            EXPECT_EQ(err->row, 2);
            EXPECT_EQ(sl.parval[2], "old");
        }
    }
}

TEST(ParamTable, ThePartsThreeTypesMakeOneBlock) {
    Ttip t = param_type({{"a", "BYTE"}, {"b", "INTEGER"}, {"c", "REAL"}});
    Tslot sl;
    Bytes block;
    EXPECT_FALSE(store_param_table(t, param_grid(t, {"5", "-2", "6.7"}), 4, sl, block));
    // The block is the parameters' bytes concatenated in order: 1 byte, then 2, then 4, making 7
    // in all.
    EXPECT_EQ(block, (Bytes{0x05, 0xFE, 0xFF, 0x66, 0x66, 0xD6, 0x40}));
    // The same texts from the slot make the same block; a bad text names its parameter.
    EXPECT_EQ(param_block_from_texts(t, sl).value(), block);
    sl.parval[2] = "1,5";
    auto r = param_block_from_texts(t, sl);
    ASSERT_FALSE(r);
    // The error text begins with the parameter's number and its name in guillemets.
    EXPECT_EQ(r.error().rfind("параметр 2 «b»: ", 0), 0u) << r.error();
    // An unknown type has no rows and an empty block.
    Bytes none;
    // A default Ttip with a one-row grid stores nothing and adds no bytes to the block.
    EXPECT_FALSE(store_param_table(Ttip{}, TextGrid(2, 1), 1, sl, none));
    EXPECT_TRUE(none.empty());
}

// The texts a write of parameters from a file meets, for each wire type: the bytes sent or a
// refusal (nothing sent).
TEST(ParamTable, IssueTextsForEveryWireType) {
    using W = std::optional<Bytes>;
    // An empty optional marks a text that the wire type refuses.
    const W no;
    struct Case {
        const char* text;
        W byte, integer, real;
    } cases[] = {
        {"$FF", Bytes{0xFF}, Bytes{0xFF, 0x00}, no},
        {"255", Bytes{0xFF}, Bytes{0xFF, 0x00}, Bytes{0x00, 0x00, 0x7F, 0x43}},
        {"-1", Bytes{0xFF}, Bytes{0xFF, 0xFF}, Bytes{0x00, 0x00, 0x80, 0xBF}},
        {" -7 ", no, no, no},
        {"1.9", no, no, Bytes{0x33, 0x33, 0xF3, 0x3F}},
        {"1e3", no, no, Bytes{0x00, 0x00, 0x7A, 0x44}},
        {"", no, no, no},
    };
    for (const auto& c : cases) {
        for (auto [type, want] : {std::pair{"BYTE", c.byte}, std::pair{"INTEGER", c.integer},
                                  std::pair{"REAL", c.real}}) {
            SCOPED_TRACE(std::string(type) + " «" + c.text + "»");
            auto got = param_bytes(type, c.text);
            // The refusal must agree with the table in both directions, and the error text is
            // printed on a mismatch.
            ASSERT_EQ(got.ok(), want.has_value()) << (got.ok() ? "" : got.error());
            if (want) {
                EXPECT_EQ(*got, *want);
            }
        }
    }
}
