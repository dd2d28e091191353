// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Request and answer frames of the instrument protocol, their two checks (CRC-8 over the whole
// frame, a complemented 16-bit sum over data blocks), the number encodings on the wire and the
// instruments' display character set. Pure functions over byte buffers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kalvor {

// CRC-8, polynomial x^8+x^5+x^4+1 processed least significant bit first, initial value 0.
uint8_t crc8(const uint8_t* data, std::size_t n, uint8_t crc = 0);
inline uint8_t crc8(const std::vector<uint8_t>& b) {
    return crc8(b.data(), b.size());
}

// Sum of the bytes modulo 65536, all 16 bits inverted.
uint16_t block_sum(const uint8_t* data, std::size_t n);

// A request frame: 0xA0 + address, length L (bytes after the length field), command, payload,
// CRC-8. `length_field` overrides L for the one request that sends a different value.
std::vector<uint8_t> build_request(int address, uint8_t command,
                                   const std::vector<uint8_t>& payload = {}, int length_field = -1);

// An answer frame: 0xAA, N, command, data, block sum, CRC-8 (what an instrument sends).
std::vector<uint8_t> build_answer(uint8_t command, const std::vector<uint8_t>& data);

// Appends the block sum of `block`, low byte first.
void append_block_sum(std::vector<uint8_t>& out, const uint8_t* block, std::size_t n);

enum class FrameStatus { Incomplete, Bad, Good };

struct FrameCheck {
    FrameStatus status = FrameStatus::Incomplete;
    uint8_t command = 0;
    uint16_t length = 0;            // data length N
    std::size_t start = 0;          // position of 0xAA
    const uint8_t* data = nullptr;  // N data bytes inside the buffer
};

// Looks for the first answer frame in buf[0..count): the first 0xAA is taken as its start.
// Incomplete while fewer than N + 7 bytes follow it; Bad on a CRC or block-sum mismatch; Good
// otherwise. The caller decides what to do with the buffer (the engine empties it on Good).
FrameCheck frchk(const uint8_t* buf, std::size_t count);

// Little-endian numbers on the wire.
void put_u16(std::vector<uint8_t>& out, uint16_t v);
void put_i16(std::vector<uint8_t>& out, int16_t v);
void put_f32(std::vector<uint8_t>& out, float v);
uint16_t get_u16(const uint8_t* p);
int16_t get_i16(const uint8_t* p);
float get_f32(const uint8_t* p);
uint32_t get_u24(const uint8_t* p);
void put_u24(std::vector<uint8_t>& out, uint32_t v);

// Display character set: codes 1..76 on the instruments' displays.
// Code to a Windows-1251 byte: codes above 76 show as code 76, code 0 gives NUL.
char code_to_char(uint8_t code);
// A Windows-1251 byte to its display code.
uint8_t char_to_code(char c);

// `count` display codes from data[first] on, as UTF-8 text: every code joined, nothing trimmed,
// code 0 kept as a NUL character. Reads nothing past `size`.
std::string dev2txt(const uint8_t* data, std::size_t size, std::size_t first, std::size_t count);
// Stores a UTF-8 text as `width` display codes at data[first..first+width), padded with
// spaces, cut when longer. Writes nothing past `size`.
void txt2dev(std::string_view text, std::size_t width, uint8_t* data, std::size_t size,
             std::size_t first);

}  // namespace kalvor
