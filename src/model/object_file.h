// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The object configuration file (.dt): object properties, composition table, picture name,
// panel offsets and one section per slot, sized by the slot's type.
#include <string>
#include <vector>

#include "model/byte_io.h"
#include "model/device_model.h"
#include "model/result.h"
#include "model/version.h"

namespace kalvor {

// "Kalvor ver1.2 - NAME": the main window title for an object.
std::string object_title(const std::string& object_name);

struct ObjectRead {
    std::vector<std::string> warnings;  // what was wrong with the file, in plain words
    bool slots_cut = false;             // the file ended inside the slot sections
};

// Decodes an object file into the model: fields 1..10, then nach_zap(1), then the slot
// sections. A file that ends inside the slot sections leaves the remaining fields at their
// type defaults. A file that cannot even hold its properties or composition, or names more
// than 15 devices, is refused with the reason and leaves an object of 0 devices.
Result<ObjectRead> decode_object(const uint8_t* data, std::size_t size, DeviceModel& m);

// Encodes the object: properties, composition rows 1..N, picture name, panel offsets and the
// slot sections of slots 1..N.
Bytes encode_object(const DeviceModel& m);

// Reads `path` into the model. A missing file leaves 0 devices and returns the station's
// message; so does a file that cannot be read or decoded. What a read means for windows (panels
// laid out, title, picture, signal choices) is the windows' own business.
Result<ObjectRead> rdf_cfg(const std::string& path, DeviceModel& m);

// Writes the object atomically: a failed write leaves the previous file whole.
Status wrf_cfg(const std::string& path, const DeviceModel& m);

// Data folder of the first instrument of a new object, relative to the start folder.
extern const char* const kNewObjectDataDir;

// Defaults of a new object: properties, composition row 1, nach_zap(1), panel offsets.
void new_object(DeviceModel& m);

}  // namespace kalvor
