// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program settings file "Kalvr.cfg": the object and types file names and the places and
// choices of the main window, the archive chart, the archive manager and the current graph.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/byte_io.h"
#include "model/result.h"

namespace kalvor {

constexpr const char* kSettingsFileName = "Kalvr.cfg";
constexpr const char* kDefaultObjectFile = "noname.dt";
constexpr const char* kDefaultTypesFile = "pHtip.tp";

struct WindowGeometry {
    uint16_t left = 0, top = 0, height = 0, width = 0;
    bool operator==(const WindowGeometry&) const = default;
};

// View flag bits (field 15).
enum : uint16_t {
    kFlagChartDate = 1,
    kFlagChartTime = 2,
    kFlagGraphDate = 4,
    kFlagGraphTime = 8,
    kFlagGraphSeconds = 16,
};

constexpr uint16_t kNoSelection = 65535;

struct ProgramSettings {
    std::string objfile = kDefaultObjectFile;
    std::string tipfile = kDefaultTypesFile;
    WindowGeometry main;                  // fields 3..6
    WindowGeometry chart;                 // fields 7..10, archive chart
    WindowGeometry archive;               // fields 11..14, archive manager
    uint16_t flags = 0;                   // field 15
    WindowGeometry graph;                 // fields 16..19, current graph
    uint16_t interval = 0;                // "Интервал, с"
    uint16_t records = 0;                 // "К-во записей"
    uint16_t autosave = 0;                // "Автосохр.,мин"
    std::array<uint16_t, 6> selectors{};  // signal selectors 1..6 (index 0..5)
    uint16_t graphs = 0;                  // "К-во графиков"
    bool operator==(const ProgramSettings&) const = default;
};

// Raises sizes below the minimums to the designed sizes.
void apply_minimum_sizes(ProgramSettings& s);

// Window coordinates are kept as 16 bits; values from 32768 up are read as negative positions
// (a second monitor left of or above the first).
inline int coord(uint16_t v) {
    return static_cast<int16_t>(v);
}

struct SettingsRead {
    ProgramSettings settings;
    std::vector<std::string> warnings;
};

// Decodes the 29 fields; fields past the end of a short file keep their defaults (reported).
// Minimum sizes are applied.
SettingsRead decode_settings(const uint8_t* data, std::size_t size);
Bytes encode_settings(const ProgramSettings& s);

// Reads `path`; a missing file gives the defaults silently.
SettingsRead read_settings(const std::string& path);
Status write_settings(const std::string& path, const ProgramSettings& s);

}  // namespace kalvor
