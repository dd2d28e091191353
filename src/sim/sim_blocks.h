// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The data blocks the simulated instruments send, built straight from the byte layouts of the
// protocol: settings block, parameter block, archive records, auto-detection answer. Written
// independently of the station's decoders so that each side checks the other.
#include <cstdint>
#include <string>
#include <vector>

#include "model/device_model.h"
#include "model/inst_clock.h"

namespace kalvor {

constexpr int kSimSensorRecord = 45;  // bytes of one sensor record in the settings block
constexpr int kSimSettingsHead = 15;  // address byte and 14 name codes

// Parameter block length P: BYTE 1, INTEGER 2, REAL 4 bytes, other type texts none.
int sim_param_size(const Ttip& t);
// Settings block length D = 15 + 45·nsens + P.
int sim_settings_size(const Ttip& t);

// The parameter block of the slot's parameter texts, by the type's parameter types.
std::vector<uint8_t> sim_param_block(const Ttip& t, const Tslot& sl);
// The settings block of a slot: address, name and sensor records as display codes, decimals,
// thresholds, coefficients, filter, then the parameter block.
std::vector<uint8_t> sim_settings_block(const Ttip& t, const Tslot& sl, int address);

// One archive record as it is kept by an instrument.
struct SimRecord {
    InstStamp stamp;
    std::vector<float> values;  // one per sensor
    bool operator==(const SimRecord&) const = default;
};

// A record on the wire, R = 4·nsens + 8 bytes: the record number (two bytes, low first, not
// read by the station), year, minute count, values, block sum of year..values.
std::vector<uint8_t> sim_record_bytes(uint16_t number, const SimRecord& r);

// Data of the auto-detection answer: two bytes not read by the station (the address and 0),
// the name as 14 display codes, one byte not read (0), the type name in Windows-1251 ended by
// a zero byte.
std::vector<uint8_t> sim_detect_data(int address, const std::string& name,
                                     const std::string& type_name);

// A stamp moved by a number of minutes, forwards or backwards, under the instruments' calendar.
InstStamp stamp_add(InstStamp s, int64_t minutes);

}  // namespace kalvor
