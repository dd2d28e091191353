// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What each instrument command carries: the poll answer and how a panel shows it, the
// settings and parameter blocks, and the request payloads. Plain functions over the device
// model; the engine and the windows call them.
#include <cstdint>
#include <string>
#include <vector>

#include "model/device_model.h"

namespace kalvor {

// Command codes.
enum : uint8_t {
    kCmdSettingsRead = 0x10,
    kCmdConfigWrite = 0x20,
    kCmdAutoDetect = 0x30,
    kCmdArchiveRead = 0x40,
    kCmdArchiveErase = 0x50,
    kCmdParamRead = 0x60,
    kCmdParamWrite = 0x70,
    kCmdPoll = 0x80,
    kCmdClockRead = 0x90,
    kCmdClockSet = 0xA0,
    kCmdCodeD = 0xB0,
};

// The five bytes an archive erase must carry before an instrument erases its archive.
constexpr uint8_t kEraseConfirm[5] = {0x5A, 0xA5, 0x3C, 0xC3, 0x69};

// The archive read request: record number 0 asks for the count. Its length field is 3
// although four bytes follow; the instruments expect exactly that.
std::vector<uint8_t> archive_request(int address, uint16_t record);
// The archive erase request with its confirmation bytes.
std::vector<uint8_t> erase_request(int address);

// The text a panel field shows when the value is not a number.
constexpr const char* kNanText = "       Nan";

// A value right-aligned in 10 characters with `decimals` digits after '.', longer when it does
// not fit; NaN as "       Nan", infinities as "+Inf"/"-Inf" right-aligned.
std::string format_value(float v, int decimals);

enum class Colour : uint8_t { Normal, Red };

// What one instrument panel shows: eight value fields with their colours and the panel's own
// alarm colour. Index 1..8.
struct PanelState {
    OneBased<std::string, kSensors> text;
    OneBased<Colour, kSensors> colour;
    Colour panel = Colour::Normal;
    // The texts are not live readings: the instrument was given up, the port was lost or the
    // station disconnected. Cleared by the next good poll answer.
    bool stale = false;
};

// The one look of readings that are no longer live: every field empty and uncoloured, the
// panel's alarm colour off. Old values are never left looking like current ones.
void make_stale(PanelState& panel);

// Whether a slot's panel is laid out at all: the three models and generic types are; other
// types keep their panels hidden.
bool panel_has_layout(const DeviceModel& m, int slot);
// A panel is shown when it has a layout and the slot is polled.
bool panel_would_show(const DeviceModel& m, int slot);

// Sensor poll: expected data length 4·nsens + 1 (kept to 8 bits).
std::vector<uint8_t> poll_request(int address, int nsens);

// Stores a good poll answer's values into the slot and, when the panel is shown, updates its
// texts and colours. `data` holds the status byte and `nsens` values.
void apply_poll_answer(const DeviceModel& m, int slot, const uint8_t* data, bool shown, Tslot& sl,
                       PanelState& panel);

// Parameter block length P (sum of wire sizes) and settings block length D = 15 + 45·nsens + P.
int param_block_size(const Ttip& t);
int settings_block_size(const Ttip& t);

// Parameter values between wire bytes and slot texts (texts by the integer and number text
// rules of param_bytes; a text that breaks them is sent as zeros).
std::string param_text(std::string_view type, const uint8_t* wire);
void put_param(std::vector<uint8_t>& out, std::string_view type, std::string_view text);

// The P-byte parameter block of the slot's parval texts.
std::vector<uint8_t> encode_param_block(const Ttip& t, const Tslot& sl);
// Walks the parameters from data[pos]; reads nothing past `size`.
void decode_param_block(const Ttip& t, const uint8_t* data, std::size_t size, std::size_t pos,
                        Tslot& sl);

// The D-byte settings block written by a configuration write.
std::vector<uint8_t> encode_settings_block(const Ttip& t, const Tslot& sl, int address);
// Decodes a settings block into the slot (address and name are not taken).
void decode_settings_block(const Ttip& t, const uint8_t* data, std::size_t size, Tslot& sl);

// Request payloads of the block-carrying commands.
std::vector<uint8_t> config_write_request(int address, const std::vector<uint8_t>& block);
std::vector<uint8_t> param_write_request(int address, const std::vector<uint8_t>& block);

}  // namespace kalvor
