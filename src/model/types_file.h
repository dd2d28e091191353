// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The device types file: a count and one block per type, no header.
#include <string>
#include <vector>

#include "model/byte_io.h"
#include "model/device_model.h"
#include "model/result.h"

namespace kalvor {

struct TypesRead {
    std::vector<std::string> chooser;   // type chooser captions, one per loaded type
    std::vector<std::string> warnings;  // what was wrong with the file, in plain words
};

// Decodes a types file into m.types / m.ntypes, replacing the whole table. Reads as far as it
// is safe: at most 15 types, no count beyond its record, and a file that ends early keeps the
// types that were complete. Never fails; problems are listed in the warnings.
TypesRead decode_types(const uint8_t* data, std::size_t size, DeviceModel& m);

// Encodes types 1..ntypes.
Bytes encode_types(const DeviceModel& m);

// Reads `path` into the model. A missing file gives the station's message and ntypes = 0.
Result<TypesRead> rdf_tip(const std::string& path, DeviceModel& m);

// Writes types 1..ntypes to `path` atomically.
Status wrf_tip(const std::string& path, const DeviceModel& m);

}  // namespace kalvor
