// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/frame.h"

#include <gtest/gtest.h>

#include "model/codec.h"
#include "model/inst_clock.h"

using namespace kalvor;
using Bytes = std::vector<uint8_t>;

// crc8 over the ASCII check string "123456789" gives 0xA1. block_sum starts from 0xFFFF on empty
// input, and the three bytes FF FF 02 give the complement of 0x0200, which is 0xFDFF.
TEST(Frame, ChecksumVectors) {
    const std::string check = "123456789";
    EXPECT_EQ(crc8(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xA1);
    EXPECT_EQ(block_sum(nullptr, 0), 0xFFFF);
    const uint8_t b[] = {0xFF, 0xFF, 0x02};
    EXPECT_EQ(block_sum(b, 3), static_cast<uint16_t>(~0x0200));
}

// A request is a start byte (0xA1 for 1, 0xA2 for 2), a length byte, a zero byte, the command, the
// payload, then a CRC byte. The length is two more than the payload size: 3 for one payload byte,
// 2 for none.
TEST(Frame, Requests) {
    struct Case {
        Bytes got, want;
    } cases[] = {
        {build_request(1, 0x80, {0x11}), {0xA1, 0x03, 0x00, 0x80, 0x11, 0x9A}},
        {build_request(2, 0x90), {0xA2, 0x02, 0x00, 0x90, 0xF0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.want);
        // Running crc8 over the whole frame, CRC byte included, gives 0, so the last byte is the
        // CRC of all the bytes before it.
        EXPECT_EQ(crc8(c.got), 0);
    }
    // The archive request keeps its length field of 3 for a two-byte payload.
    Bytes arch = build_request(1, 0x40, {0, 0}, 3);
    // Four header bytes, two payload bytes and one CRC byte make 7. The explicit length argument
    // only sets the length field.
    EXPECT_EQ(arch.size(), 7u);
    EXPECT_EQ(arch[1], 3);
}

TEST(Frame, CheckFindsFramesAmongNoise) {
    // An answer is a 4-byte header, the data, two block-sum bytes and a CRC byte. With no data it
    // is 4 + 0 + 2 + 1 = 7 bytes, and the sum bytes hold 0xFFFF, the sum of nothing.
    Bytes empty = build_answer(0x90, {});
    ASSERT_EQ(empty.size(), 7u);
    EXPECT_EQ(empty[4], 0xFF);
    EXPECT_EQ(empty[5], 0xFF);

    Bytes good = build_answer(0x80, {0x00, 1, 2, 3, 4});
    Bytes noisy = {0x13, 0x37};
    noisy.insert(noisy.end(), good.begin(), good.end());
    noisy.push_back(0x55);  // trailing garbage is consumed with the frame by the engine
    // frchk skips the two noise bytes to the start byte. The data pointer is start + 4 = 6, and
    // length counts only the five data bytes.
    FrameCheck f = frchk(noisy.data(), noisy.size());
    ASSERT_EQ(f.status, FrameStatus::Good);
    EXPECT_EQ(f.start, 2u);
    EXPECT_EQ(f.command, 0x80);
    EXPECT_EQ(f.length, 5);
    EXPECT_EQ(f.data, noisy.data() + 6);

    struct Case {
        const char* what;
        Bytes buf;
        FrameStatus want;
    } cases[] = {
        {"no start byte", {0x01, 0x02}, FrameStatus::Incomplete},
        {"last byte missing", Bytes(good.begin(), good.end() - 1), FrameStatus::Incomplete},
        {"header only", Bytes(good.begin(), good.begin() + 2), FrameStatus::Incomplete},
        {"crc flipped",
         [&] {
             Bytes b = good;
             b.back() ^= 1;
             return b;
         }(),
         FrameStatus::Bad},
        {"data flipped",
         [&] {
             Bytes b = good;
             // Byte 5 is the second data byte, because the data begins after the 4-byte header.
             b[5] ^= 0x40;
             return b;
         }(),
         FrameStatus::Bad},
        {"empty data", empty, FrameStatus::Good},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frchk(c.buf.data(), c.buf.size()).status, c.want) << c.what;

    // A frame whose CRC is right but whose block sum is wrong is still bad.
    Bytes sum_bad = good;
    // In the 12-byte good frame, size − 3 is the first block-sum byte. Recomputing the CRC
    // afterwards leaves the block sum as the only check that fails.
    sum_bad[good.size() - 3] ^= 1;
    sum_bad.back() = crc8(sum_bad.data(), sum_bad.size() - 1);
    EXPECT_EQ(frchk(sum_bad.data(), sum_bad.size()).status, FrameStatus::Bad);
}

// Values are stored low byte first. −7 as i16 starts with 0xF9, and 87005 = 0x0153DD is stored as
// DD 53 01. The f32 takes the first 4 bytes, so the i16 sits at offset 4 and the u24 at offset 6.
TEST(Frame, Numbers) {
    Bytes b;
    put_f32(b, 7.25f);
    put_i16(b, -7);
    put_u24(b, 87005);
    EXPECT_EQ(get_f32(b.data()), 7.25f);
    EXPECT_EQ(get_i16(b.data() + 4), -7);
    EXPECT_EQ(b[4], 0xF9);
    EXPECT_EQ(get_u24(b.data() + 6), 87005u);
    EXPECT_EQ(b[6], 0xDD);
    EXPECT_EQ(b[7], 0x53);
    EXPECT_EQ(b[8], 0x01);
}

TEST(Frame, DisplayCharacters) {
    const uint8_t codes[] = {2, 24, 1, 77};
    EXPECT_EQ(dev2txt(codes, 4, 0, 4), "0M p");
    struct Case {
        const char* text;
        std::vector<uint8_t> want;
    } cases[] = {
        {"рН-2", {76, 19, 64, 4}},
        {":", {1}},
        {"мВ", {73, 13, 1, 1, 1}},
        {"=Ёё\x0F", {1, 1, 1, 61}},
        {"pP°", {76, 27, 72}},
        {"БЯбя", {38, 58, 38, 58}},
        {"ВЫХОД 1", {13, 54, 35, 26, 40, 1, 3}},
    };
    for (const auto& c : cases) {
        // The 0xEE bytes on both sides show that txt2dev writes only want.size() codes starting at
        // offset 1. A shorter text fills the rest of its field with code 1, as "мВ" does to reach
        // five codes.
        std::vector<uint8_t> got(c.want.size() + 2, 0xEE);
        txt2dev(c.text, c.want.size(), got.data(), got.size(), 1);
        EXPECT_EQ(got[0], 0xEE) << c.text;
        EXPECT_EQ(std::vector<uint8_t>(got.begin() + 1, got.end() - 1), c.want) << c.text;
        EXPECT_EQ(got.back(), 0xEE) << c.text;  // nothing written past the field
    }
    // Every display code survives code -> text -> code, except the three that draw one symbol
    // ("<", "n", ">" at 69..71), the small "i", ":" and "=", which read back as the codes of
    // those characters.
    for (int code = 1; code <= 76; ++code) {
        uint8_t c = static_cast<uint8_t>(code), back = 0;
        std::string t = dev2txt(&c, 1, 0, 1);
        txt2dev(t, 1, &back, 1, 0);
        if (code == 68 || code == 75)
            EXPECT_EQ(back, 1) << code;
        else if (code == 69)
            EXPECT_EQ(back, 63);
        else if (code == 71)
            EXPECT_EQ(back, 62);
        else if (code == 70)
            EXPECT_EQ(back, 25);  // 'n' reads as N
        else if (code == 74)
            EXPECT_EQ(back, 20);  // 'i' reads as I
        else
            EXPECT_EQ(back, code) << code;
    }
    // Reading past the buffer is refused; code 0 is kept as a NUL and ends only what is shown.
    const uint8_t two[] = {12, 0, 12};
    EXPECT_EQ(dev2txt(two, 3, 0, 10), std::string("A\0A", 3));
    EXPECT_EQ(shown_text(dev2txt(two, 3, 0, 10)), "A");
}

// A stamp is a two-digit year plus minutes from that year's start. 525600 minutes (365 days) roll
// year 23 into 24, and 527040 (366) roll year 24 into 25. Year 99 wraps to 00, and the largest
// 24-bit count from year 0 lands in 2031.
TEST(InstClock, StampTexts) {
    struct Case {
        int y;
        uint32_t m;
        const char* want;
    } cases[] = {
        {24, 0, "01.01.24  00:00"},       {24, 86400, "01.03.24  00:00"},
        {20, 86400, "02.03.20  00:00"},   {23, 525599, "31.12.23  23:59"},
        {23, 525600, "01.01.24  00:00"},  {24, 527039, "31.12.24  23:59"},
        {24, 527040, "01.01.25  00:00"},  {99, 525600, "01.01.00  00:00"},
        {0, 0xFFFFFF, "26.11.31  20:15"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stamp_text({static_cast<uint8_t>(c.y), c.m}), c.want) << c.y << " " << c.m;
}

TEST(InstClock, PcStamps) {
    // Seconds are dropped: 60 days × 1440 + 10 × 60 + 5 = 87005 minutes.
    InstStamp s = pc_stamp({2024, 3, 1, 10, 5, 59});
    EXPECT_EQ(s.year, 24);
    EXPECT_EQ(s.minutes, 87005u);
    Bytes b;
    b.push_back(s.year);
    put_u24(b, s.minutes);
    EXPECT_EQ(b, (Bytes{24, 0xDD, 0x53, 0x01}));
    uint16_t sum = block_sum(b.data(), 4);
    // The sum of the stamp's four bytes is checked one byte at a time, low byte then high.
    EXPECT_EQ(sum & 0xFF, 0xB6);
    EXPECT_EQ(sum >> 8, 0xFE);
    // In 2020, March 1 comes 59 days in (59 × 1440 = 84960), one day fewer than in 2024. This
    // matches 02.03.20 in StampTexts.
    EXPECT_EQ(pc_stamp({2020, 3, 1, 0, 0, 0}).minutes, 84960u);
    EXPECT_EQ(stamp_text(pc_stamp({2031, 12, 31, 23, 59, 0})), "31.12.31  23:59");
}
