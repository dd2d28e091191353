// SPDX-License-Identifier: GPL-3.0-or-later
// The integer-text and number-text rules that every typed or filed value meets before it
// becomes instrument bytes.
#include "model/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace kalvor;

// Each text goes through parse_integer_text. A value means the text must be accepted and give
// exactly that number; none means it must be refused. Hex texts take up to eight digits as the raw
// 32-bit pattern, so "$80000000" gives INT32_MIN and "$FFFFFFFF" gives -1, while a ninth digit is
// refused.
TEST(NumberText, IntegerTexts) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;  // none: refused
    } cases[] = {
        // decimal, signs and leading blanks
        {"0", 0},
        {"5", 5},
        {"300", 300},
        {"-1", -1},
        {"+2", 2},
        {"   42", 42},
        {"  -7", -7},
        {"007", 7},
        // the 32-bit range and just past it
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483648", INT32_MIN},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        // hexadecimal prefixes, case of digits, eight digits wrapping to negative
        {"$1F", 31},
        {"x1f", 31},
        {"X1F", 31},
        {"0x2C", 44},
        {"0XfF", 255},
        {"$7FFFFFFF", 2147483647},
        {"$80000000", INT32_MIN},
        {"$FFFFFFFF", -1},
        {"-$10", -16},
        {"  $0", 0},
        {"$100000000", std::nullopt},  // nine digits
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"$G1", std::nullopt},
        {"0x1G", std::nullopt},
        {"1F", std::nullopt},  // hex digits without a prefix
        // nothing may follow, nothing else may lead
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"5 ", std::nullopt},
        {"5x", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"1,5", std::nullopt},
        {"\t5", std::nullopt},
        {"--5", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = parse_integer_text(c.text);
        // The ASSERT stops at the first case whose acceptance is wrong. It prints the text between
        // guillemets, so leading or trailing blanks show, followed by the parser's own error.
        ASSERT_EQ(r.ok(), c.value.has_value()) << "«" << c.text << "» " << r.error();
        if (c.value) {
            EXPECT_EQ(*r, *c.value) << c.text;
        } else {
            // A refusal must carry a reason for the operator, not just a failed result.
            EXPECT_FALSE(r.error().empty()) << c.text;
        }
    }
}

// keep8 and keep16 keep the low 8 and 16 bits of the two's-complement value. For example, 300 is
// 0x12C, so keep8 gives 0x2C = 44. 70000 is 0x11170, giving 0x70 and 0x1170 = 4464. -1 is all
// ones, giving 255 and 65535, and INT32_MIN has no low bits set, giving 0 and 0.
TEST(NumberText, KeptTo8And16Bits) {
    struct Case {
        int32_t v;
        uint8_t b;
        uint16_t w;
    } cases[] = {
        {0, 0, 0},           {255, 255, 255},     {256, 0, 256},       {300, 44, 300},
        {-1, 255, 65535},    {-2, 254, 65534},    {65535, 255, 65535}, {65536, 0, 0},
        {70000, 0x70, 4464}, {-32768, 0, 0x8000}, {INT32_MIN, 0, 0},   {-256, 0, 65280},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keep8(c.v), c.b) << c.v;
        EXPECT_EQ(keep16(c.v), c.w) << c.v;
    }
}

// Texts are parsed to float. A decimal comma, blanks after the number, hex prefixes, nan and inf
// are refused, and so are values past the float range, even when they stay inside the double
// range. Values too small for a float come back as zero rather than as an error, and this holds
// even for a long string of zeros.
TEST(NumberText, NumberTexts) {
    struct Case {
        const char* text;
        std::optional<float> value;
    } cases[] = {
        {"7.5", 7.5f},
        {" 7.5", 7.5f},
        {"    1.2500", 1.25f},
        {"-2", -2.0f},
        {"+2.5", 2.5f},
        {"0", 0.0f},
        {"-0", -0.0f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"6.7", 6.7f},
        {"1e3", 1000.0f},
        {"1E3", 1000.0f},
        {"2.5e-3", 0.0025f},
        {"1E+2", 100.0f},
        {"0.0037", 0.0037f},
        // the float range: its largest value, past it, far past a double, and underflow
        {"3.4E38", 3.4e38f},
        {"3.5E38", std::nullopt},
        {"-3.5E38", std::nullopt},
        {"1e400", std::nullopt},
        {"1e-50", 0.0f},
        {"1e-400", 0.0f},
        {"0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000001",
         0.0f},
        {"1000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000",
         std::nullopt},
        // refused forms
        {"7,5", std::nullopt},
        {"6,7", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"1.5 ", std::nullopt},
        {"1.5x", std::nullopt},
        {"1..5", std::nullopt},
        {"++1", std::nullopt},
        {"0x10", std::nullopt},
        {"$10", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"       Nan", std::nullopt},
        {"1 000", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = parse_number_text(c.text);
        ASSERT_EQ(r.ok(), c.value.has_value()) << "«" << c.text << "» " << r.error();
        if (c.value) {
            EXPECT_EQ(*r, *c.value) << c.text;
            // EXPECT_EQ counts -0.0 and 0.0 as equal, so the sign bit is compared on its own to
            // show that "-0" keeps its sign.
            EXPECT_EQ(std::signbit(*r), std::signbit(*c.value)) << c.text;
        }
    }
    // A comma is named as the fault, so the operator knows what to change.
    EXPECT_NE(parse_number_text("7,5").error().find("точку"), std::string::npos);
}

// fixed_text prints a float with the given count of decimals. -0.5 with no decimals keeps its sign
// as "-0". NaN and the infinities become fixed words whatever the count. A negative count prints
// no decimals, so 2.5 gives "2".
TEST(NumberText, FixedTexts) {
    struct Case {
        float v;
        int decimals;
        const char* text;
    } cases[] = {
        {-2.0f, 2, "-2.00"},   {0.0037f, 8, "0.00370000"}, {7.0f, 0, "7"},
        {1.25f, 4, "1.2500"},  {-0.5f, 0, "-0"},           {NAN, 2, "Nan"},
        {INFINITY, 1, "+Inf"}, {-INFINITY, 1, "-Inf"},     {2.5f, -3, "2"},
    };
    for (const auto& c : cases) EXPECT_EQ(fixed_text(c.v, c.decimals), c.text) << c.v;
    // 255 decimals of the largest float still fit.
    EXPECT_EQ(fixed_text(3.4e38f, 255).size(), 39u + 1 + 255);
}
