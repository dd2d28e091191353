// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The object a front end works on, as it was loaded: the installation settings of kalvor.ini
// (with the port overrides of the command line), the device types, the object, the start folder
// and the traffic trace. Both front ends load through here: kalvorctl loads it whole for every
// command; the station loads its installation with load_station_object at start and reads its
// types and object (ObjectFiles, as the program settings file names them, with the start-up's
// questions between the two) with the same read_types_file and read_object_file.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/device_model.h"
#include "model/install_settings.h"
#include "station/station_error.h"

namespace kalvor::station {

struct StationObject {
    DeviceModel model;
    InstallSettings install;
    std::string start_dir;        // the object's folder: its kalvor.ini, history and data folders
    std::string types_file;       // as given (empty: none read)
    std::string object_file;      // as given (empty: none read)
    std::string trace_file;       // the decoded traffic log; empty: none
    std::size_t trace_limit = 0;  // bytes at which it rotates
};

// What to load.
struct ObjectRequest {
    std::string cwd;  // the folder the program runs in
    // Both named: the types and the object are read; otherwise only the installation is (the
    // object still names the start folder).
    std::string object_file;
    std::string types_file;
    std::vector<std::string> ports;  // "COMn=PATH" overrides of the port map
    // Where kalvor.ini is looked for, in order; empty: the usual places.
    std::vector<std::string> install_files;
    std::optional<std::string> trace_file;  // instead of kalvor.ini's trace_file
    std::optional<int> trace_limit_kb;      // instead of kalvor.ini's trace_limit_kb
};

// Which step of the loading a failure or warning belongs to.
enum class LoadStep { Installation, Types, Object };

struct LoadWarning {
    LoadStep step;
    std::string file;  // the file it is about (empty for kalvor.ini's)
    std::string text;
};

struct LoadFailure {
    LoadStep step;
    StationError error;
};

// rdf_tip of `file` into `model`; what was wrong but read all the same goes to `warnings`. The
// error when no type could be read: NotFound when the file is missing, BadInput otherwise. A
// file that holds no type is read (model.ntypes is 0): whether that stops the work is the
// caller's.
std::optional<StationError> read_types_file(const std::string& file, DeviceModel& model,
                                            std::vector<std::string>& warnings);
// rdf_cfg of `file` into `model`, as read_types_file. An object of 0 instruments is read.
std::optional<StationError> read_object_file(const std::string& file, DeviceModel& model,
                                             std::vector<std::string>& warnings);

// Loads `o`: the start folder (the object's own folder, whatever folder the program runs in),
// kalvor.ini there or in the usual places with `r.ports` applied (its trace file mapped as its
// folders are), then, when both are named, the types and the object, which must hold types and
// instruments. What was wrong but
// read all the same goes to `warnings`, in the order it was met.
std::optional<LoadFailure> load_station_object(const ObjectRequest& r, StationObject& o,
                                               std::vector<LoadWarning>& warnings);

}  // namespace kalvor::station
