// SPDX-License-Identifier: GPL-3.0-or-later
#include "calib/clb_slot.h"

#include <gtest/gtest.h>

#include "sim/demo_files.h"

using namespace kalvor;

namespace {

// Checks the calibration helpers on a slot: the clipboard text of channel coefficients, storing
// and reading back reference and code points cut to eight characters, and the channel list, window
// caption and coefficient texts of a demo instrument. Each test builds its own slot or model.
TEST(ClbSlot, ClipboardTextOfOneAndTwoChannels) {
    const ClbCoefs c{1.0f, 500.0f, 0.001f};
    // Twelve byte values per line, four for each of the three coefficients in their given order.
    EXPECT_EQ(clb_db_text({{"pH", c}}), ";pH\r\n.db 0,0,128,63,0,0,250,67,111,18,131,58\r\n");
    EXPECT_EQ(clb_db_text({{"pH", c}, {"T°C", {-2.0f, 0.0f, 1.0f}}}),
              ";pH\r\n.db 0,0,128,63,0,0,250,67,111,18,131,58\r\n"
              ";T°C\r\n.db 0,0,0,192,0,0,0,0,0,0,128,63\r\n");
}

TEST(ClbSlot, PointsAreStoredCutToEightCharacters) {
    Tslot s;
    ClbPoints p;
    // Eight characters, not bytes, are kept, so the Cyrillic letters survive whole; entries keep
    // their places, so the fifth code lands at point 5 although the third and fourth are empty.
    p.refs = {"123456789", "Эталон-123", "", "4", "5"};
    p.codes = {"1000", "2000", "", "", "-32768"};
    clb_store(s, 3, p);
    EXPECT_EQ(s.clb[1][1][3].str(), "12345678");
    EXPECT_EQ(s.clb[1][2][3].str(), "Эталон-1");
    EXPECT_EQ(s.clb[2][5][3].str(), "-32768");
    EXPECT_TRUE(s.clb[1][1][2].empty());  // other sensors untouched
    const ClbPoints back = clb_points(s, 3);
    EXPECT_EQ(back.refs[0], "12345678");
    EXPECT_EQ(back.codes[1], "2000");
}

TEST(ClbSlot, ChannelsCaptionAndCoefficientTexts) {
    DeviceModel m;
    make_demo_types(m);
    make_demo_object(m);
    EXPECT_EQ(clb_channels(m, 4), (std::vector<std::string>{"Кислотность", "Температура"}));
    m.comp[4].cells[2] = "no such type";
    EXPECT_TRUE(clb_channels(m, 4).empty());
    Tslot& s = m.slots[4];
    s.name = "Очень длинное имя";
    // Only the name is cut: "Очень длинное " is five letters, a blank, seven letters and a blank.
    EXPECT_EQ(clb_caption(s), "Калибровка: Очень длинное ");  // the name keeps 14
    clb_transfer(s, 2, {1.0f, 500.0f, 0.001f});
    EXPECT_EQ(clb_coef_texts(s, 2),
              (std::array<std::string, 3>{"    1.0000", "  500.0000", "0.00100000"}));
}

}  // namespace
