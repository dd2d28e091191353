// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/codec.h"

#include <array>
#include <cstdint>

namespace kalvor {
namespace {

// Code points of bytes 0x80..0xFF. 0x98 is unassigned in the code page; it maps to U+0098 so
// that a file read and written back keeps the byte.
constexpr std::array<char16_t, 128> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// Converts between Windows-1251 bytes and UTF-8. Decoding copies bytes below 0x80 and looks the
// high half up in kHigh, writing each code point with put_utf8. Encoding walks the UTF-8 with
// next_cp and finds each code point's byte with byte_for, writing '?' where there is none.
// utf8_length and utf8_left count characters by skipping continuation bytes (10xxxxxx).
void put_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        // Only one- to three-byte forms are written; for example, U+0410 becomes 0xD0 0x90.
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int byte_for(char32_t cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    // The Cyrillic block А..я is contiguous at 0xC0..0xFF; look the rest up.
    if (cp >= 0x0410 && cp <= 0x044F) return static_cast<int>(cp - 0x0410 + 0xC0);
    // The rest is a linear scan of the 128 entries; a code point absent from the table, such as
    // U+0100, gives -1.
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == cp) return static_cast<int>(0x80 + i);
    return -1;
}

// Decodes one UTF-8 sequence at `i`; returns the code point and advances `i`, or returns
// 0xFFFFFFFF for a malformed sequence (advancing past one byte).
char32_t next_cp(std::string_view s, std::size_t& i) {
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // A lead byte 110xxxxx takes one continuation byte, 1110xxxx two, and 11110xxx three; a stray
    // continuation byte or 0xF8 and above gives -1.
    int extra = (b0 >> 5) == 6 ? 1 : (b0 >> 4) == 14 ? 2 : (b0 >> 3) == 30 ? 3 : -1;
    // The last continuation byte, at i+extra, must lie inside s.
    if (extra < 0 || i + extra >= s.size()) {
        ++i;
        return 0xFFFFFFFF;
    }
    // 0x3F >> extra keeps the lead's payload bits; for D0 90, 0xD0 & 0x1F = 0x10, then
    // (0x10<<6)|0x10 = 0x410.
    char32_t cp = b0 & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            // Only the lead byte is skipped, so the offending byte is decoded again as a sequence
            // of its own.
            ++i;
            return 0xFFFFFFFF;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += extra + 1;
    return cp;
}

}  // namespace

std::string cp1251_to_utf8(std::string_view bytes) {
    std::string out;
    // Most high bytes need two UTF-8 bytes; the string grows past this only for three-byte
    // characters.
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out += c;
        else
            put_utf8(out, kHigh[b - 0x80]);
    }
    return out;
}

std::string utf8_to_cp1251(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = next_cp(text, i);
        // Malformed input yields one '?' per skipped byte, and four-byte characters, which have no
        // table entry, yield '?' too.
        int b = cp == 0xFFFFFFFF ? -1 : byte_for(cp);
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

std::size_t utf8_length(std::string_view text) {
    std::size_t n = 0;
    // Malformed sequences count one character per lead byte.
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string utf8_left(std::string_view text, std::size_t width) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // The cut falls before the lead byte of character width+1, so a character is never
            // split; with width 2, "Привет" keeps its first 4 bytes.
            if (n == width) return std::string(text.substr(0, i));
            ++n;
        }
    }
    return std::string(text);
}

}  // namespace kalvor
