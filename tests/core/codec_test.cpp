// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/codec.h"

#include <gtest/gtest.h>

#include "model/bounded_text.h"

using namespace kalvor;

// Checks the conversion between the Cyrillic single-byte code page and UTF-8 in both directions,
// how unmappable or broken input is replaced, and that BText cuts its text by characters rather
// than bytes.
TEST(Codec, EveryByteRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string utf8 = cp1251_to_utf8(all);
    EXPECT_EQ(utf8_to_cp1251(utf8), all);
    // Each of the 256 bytes, control bytes included, becomes exactly one character.
    EXPECT_EQ(utf8_length(utf8), 256u);
}

TEST(Codec, KnownCharacters) {
    struct Case {
        const char* cp1251;
        const char* utf8;
    } cases[] = {
        {"\xCF\xE0\xF0\xE0\xEC\xE5\xF2\xF0", "Параметр"},
        {"\xA8\xB8", "Ёё"},
        {"T\xB0"
         "C",
         "T°C"},
        {"\xB9", "№"},
        {"\x98", "\xC2\x98"},  // the unassigned byte travels as U+0098
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp1251_to_utf8(c.cp1251), c.utf8);
        EXPECT_EQ(utf8_to_cp1251(c.utf8), c.cp1251);
    }
}

TEST(Codec, UnmappableAndMalformedBecomeQuestionMarks) {
    EXPECT_EQ(utf8_to_cp1251("日本"), "??");
    EXPECT_EQ(utf8_to_cp1251("a\xD0"), "a?");       // cut sequence at the end
    // One question mark per bad unit: the invalid lead byte gives one, the lead whose continuation
    // is not valid gives another, and the z passes through.
    EXPECT_EQ(utf8_to_cp1251("\xFF\xD0z"), "??z");  // invalid lead, bad continuation
}

TEST(BoundedText, CutsByCharactersNotBytes) {
    BText<14> t = "ПАРАМЕТР температуры";
    EXPECT_EQ(t.str(), "ПАРАМЕТР темпе");
    EXPECT_EQ(utf8_length(t.str()), 14u);
    BText<3> s = "ab";
    EXPECT_EQ(s.str(), "ab");
}
