// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Conversion between the UTF-8 texts kept in memory and the single-byte Windows-1251 texts of
// files, the instruments' displays and the auto-detection answer. Every byte survives a round
// trip: 0x98, which has no character in that code page, travels as U+0098.
#include <cstddef>
#include <string>
#include <string_view>

namespace kalvor {

// Windows-1251 bytes to UTF-8.
std::string cp1251_to_utf8(std::string_view bytes);

// What a display shows of a text kept from an instrument's display codes: code 0 (a NUL
// character) ends it.
inline std::string_view shown_text(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

// UTF-8 to Windows-1251 bytes. Characters the code page cannot hold, and malformed UTF-8,
// become '?'.
std::string utf8_to_cp1251(std::string_view text);

// Number of characters (code points) in a UTF-8 text.
std::size_t utf8_length(std::string_view text);

// The first `width` characters of a UTF-8 text.
std::string utf8_left(std::string_view text, std::size_t width);

}  // namespace kalvor
