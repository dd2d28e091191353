// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/frame.h"

#include <array>
#include <cstring>

#include "model/codec.h"

namespace kalvor {

namespace {
// Builds the 256-entry lookup for crc8 at compile time: entry i is the register after the eight
// bit steps of byte i fed into a zero register, so crc8 handles a whole byte with one lookup of
// crc ^ byte.
constexpr std::array<uint8_t, 256> make_crc_table() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        uint8_t crc = 0;
        uint8_t b = static_cast<uint8_t>(i);
        for (int k = 0; k < 8; ++k) {
            // One reflected bit step: when the low data bit differs from the low register bit, the
            // register is shifted with the polynomial folded in; otherwise it is only shifted.
            if ((b ^ crc) & 1)
                crc = static_cast<uint8_t>(((crc ^ 0x18) >> 1) | 0x80);
            else
                crc = static_cast<uint8_t>(crc >> 1);
            b = static_cast<uint8_t>(b >> 1);
        }
        t[i] = crc;
    }
    return t;
}
constexpr std::array<uint8_t, 256> kCrcTable = make_crc_table();
}  // namespace

uint8_t crc8(const uint8_t* data, std::size_t n, uint8_t crc) {
    // Entry 0 of the table is 0, so running this over a frame that ends with its own CRC byte
    // yields 0; frchk relies on that to check an answer in one pass.
    for (std::size_t i = 0; i < n; ++i) crc = kCrcTable[crc ^ data[i]];
    return crc;
}

uint16_t block_sum(const uint8_t* data, std::size_t n) {
    uint16_t s = 0;
    // The sum wraps modulo 65536 before the inversion, e.g. bytes 0x01, 0x02 sum to 3 and give
    // 0xFFFC.
    for (std::size_t i = 0; i < n; ++i) s = static_cast<uint16_t>(s + data[i]);
    return static_cast<uint16_t>(~s);
}

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    // Low byte first: 0x1234 goes out as 0x34, 0x12.
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put_i16(std::vector<uint8_t>& out, int16_t v) {
    put_u16(out, static_cast<uint16_t>(v));
}
void put_f32(std::vector<uint8_t>& out, float f) {
    uint32_t u;
    // The float's bit pattern is copied unchanged, then written low byte first like the integers.
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}
void put_u24(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 3; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint16_t get_u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
int16_t get_i16(const uint8_t* p) {
    return static_cast<int16_t>(get_u16(p));
}
uint32_t get_u24(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
}
float get_f32(const uint8_t* p) {
    uint32_t u = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

void append_block_sum(std::vector<uint8_t>& out, const uint8_t* block, std::size_t n) {
    put_u16(out, block_sum(block, n));
}

std::vector<uint8_t> build_request(int address, uint8_t command,
                                   const std::vector<uint8_t>& payload, int length_field) {
    std::vector<uint8_t> f;
    f.reserve(payload.size() + 5);
    // The first byte carries the address: address 3 gives 0xA3.
    f.push_back(static_cast<uint8_t>(0xA0 + address));
    // By default L counts the command byte, the payload and the CRC byte, so a 2-byte payload
    // gives L = 4.
    uint16_t len = length_field >= 0 ? static_cast<uint16_t>(length_field)
                                     : static_cast<uint16_t>(payload.size() + 2);
    put_u16(f, len);
    f.push_back(command);
    f.insert(f.end(), payload.begin(), payload.end());
    // The CRC covers everything before it, the address byte included.
    f.push_back(crc8(f.data(), f.size()));
    return f;
}

std::vector<uint8_t> build_answer(uint8_t command, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f;
    f.reserve(data.size() + 7);
    f.push_back(0xAA);
    put_u16(f, static_cast<uint16_t>(data.size()));
    f.push_back(command);
    f.insert(f.end(), data.begin(), data.end());
    // The block sum covers only the data bytes, while the CRC after it covers the whole frame
    // including that sum; the frame is 1 + 2 + 1 + N + 2 + 1 = N + 7 bytes, the size frchk waits
    // for.
    append_block_sum(f, data.data(), data.size());
    f.push_back(crc8(f.data(), f.size()));
    return f;
}

FrameCheck frchk(const uint8_t* buf, std::size_t count) {
    FrameCheck r;
    // Bytes before the first 0xAA are skipped; a 0xAA inside noise is still taken as a start, and
    // the caller sees where through start.
    const void* hit = count ? std::memchr(buf, 0xAA, count) : nullptr;
    if (!hit) return r;
    const std::size_t s = static_cast<const uint8_t*>(hit) - buf;
    r.start = s;
    // The header itself must have arrived before N and the command can be read.
    if (count - s < 4) return r;
    const uint16_t n = get_u16(buf + s + 1);
    // Length and command are reported even while the frame is still incomplete.
    r.length = n;
    r.command = buf[s + 3];
    if (count - s < static_cast<std::size_t>(n) + 7) return r;
    // Over the whole frame including its last byte, a matching CRC gives 0.
    if (crc8(buf + s, static_cast<std::size_t>(n) + 7) != 0) {
        r.status = FrameStatus::Bad;
        return r;
    }
    // The data start after the four header bytes, and the stored sum follows them directly.
    if (block_sum(buf + s + 4, n) != get_u16(buf + s + 4 + n)) {
        r.status = FrameStatus::Bad;
        return r;
    }
    r.status = FrameStatus::Good;
    r.data = buf + s + 4;
    return r;
}

namespace {
// Display codes 1..76 as Windows-1251 bytes.
const char kCodeChars[] =
    " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "\xC1\xC3\xC4\xC6\xC7\xC8\xC9\xCB\xCF\xD3\xD4\xD6\xD7\xD8\xD9\xDA\xDB\xDC\xDD\xDE\xDF"
    ".,*><-%/?:<n>\xB0\xECi=p";
static_assert(sizeof(kCodeChars) - 1 == 76, "76 display codes");

std::array<uint8_t, 256> make_char_table() {
    std::array<uint8_t, 256> t;
    // Bytes with no display character map to code 1, the first entry of kCodeChars, so they are
    // shown as spaces.
    t.fill(1);
    // Digits 0..9 get codes 2..11 and letters A..Z codes 12..37, in the order of kCodeChars; small
    // Latin letters share their capital's code.
    for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<uint8_t>(2 + c - '0');
    for (int c = 'A'; c <= 'Z'; ++c) {
        t[c] = static_cast<uint8_t>(12 + c - 'A');
        t[c - 'A' + 'a'] = t[c];
    }
    t['p'] = 76;
    // Cyrillic capitals А..Я are 0xC0..0xDF, small а..я 0xE0..0xFF.
    const struct {
        uint8_t cyr;
        char lat;
    } lookalike[] = {{0xC0, 'A'}, {0xC2, 'B'}, {0xD1, 'C'}, {0xC5, 'E'}, {0xCD, 'H'}, {0xCA, 'K'},
                     {0xCC, 'M'}, {0xCE, 'O'}, {0xD0, 'P'}, {0xD2, 'T'}, {0xD5, 'X'}};
    // Cyrillic letters shaped like Latin capitals reuse the Latin letter's code rather than a code
    // of their own.
    for (auto l : lookalike) t[l.cyr] = t[static_cast<uint8_t>(l.lat)];
    // The 21 bytes of the middle part of kCodeChars map back to their own codes 38..58.
    for (int code = 38; code <= 58; ++code)
        t[static_cast<uint8_t>(kCodeChars[code - 1])] = static_cast<uint8_t>(code);
    // Small Cyrillic letters take their capital's code; the two assignments after this must follow
    // it or they would be overwritten.
    for (int c = 0xE0; c <= 0xFF; ++c) t[c] = t[c - 0x20];
    t[0xEC] = 73;  // м
    t[0xF0] = 76;  // р
    const char punct[] = ".,*><-%/?";
    // The punctuation takes codes 59..67 in this order: '.' is 59, '?' is 67.
    for (int i = 0; punct[i]; ++i) t[static_cast<uint8_t>(punct[i])] = static_cast<uint8_t>(59 + i);
    t[0xB0] = 72;  // °
    t[0x0F] = 61;
    return t;
}
const std::array<uint8_t, 256> kCharCodes = make_char_table();
}  // namespace

char code_to_char(uint8_t code) {
    if (code == 0) return '\0';
    // Out-of-range codes are clamped, so code 200 reads the same character as code 76.
    if (code > 76) code = 76;
    return kCodeChars[code - 1];
}

uint8_t char_to_code(char c) {
    return kCharCodes[static_cast<uint8_t>(c)];
}

std::string dev2txt(const uint8_t* data, std::size_t size, std::size_t first, std::size_t count) {
    std::string bytes;
    // Stops at size even when first + count goes past it; each byte is a Windows-1251 character
    // until the conversion at the end.
    for (std::size_t i = first; i < first + count && i < size; ++i) bytes += code_to_char(data[i]);
    return cp1251_to_utf8(bytes);
}

void txt2dev(std::string_view text, std::size_t width, uint8_t* data, std::size_t size,
             std::size_t first) {
    // Converting first makes each character one byte, so width counts characters: "AB" at width 5
    // becomes codes 12, 13, 1, 1, 1.
    std::string bytes = utf8_to_cp1251(text);
    bytes.resize(width, ' ');
    for (std::size_t i = 0; i < width && first + i < size; ++i)
        data[first + i] = char_to_code(bytes[i]);
}

}  // namespace kalvor
