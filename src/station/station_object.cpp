// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/station_object.h"

#include <utility>

#include "model/file_io.h"
#include "model/object_file.h"
#include "model/object_folder.h"
#include "model/types_file.h"

namespace kalvor::station {

namespace {
// A file that could not be read: missing, or there and not what it should be.
StationError unreadable(const std::string& file, std::string message) {
    return {file_exists(file) ? ErrorKind::BadInput : ErrorKind::NotFound, std::move(message)};
}
}  // namespace

std::optional<StationError> read_types_file(const std::string& file, DeviceModel& model,
                                            std::vector<std::string>& warnings) {
    auto r = rdf_tip(file, model);
    if (!r) return unreadable(file, r.error());
    warnings = std::move(r->warnings);
    return std::nullopt;
}

std::optional<StationError> read_object_file(const std::string& file, DeviceModel& model,
                                             std::vector<std::string>& warnings) {
    auto r = rdf_cfg(file, model);
    if (!r) return unreadable(file, r.error());
    warnings = std::move(r->warnings);
    return std::nullopt;
}

std::optional<LoadFailure> load_station_object(const ObjectRequest& r, StationObject& o,
                                               std::vector<LoadWarning>& warnings) {
    o.start_dir = r.cwd.empty() ? std::string(".") : r.cwd;
    // An object's files (its kalvor.ini, history, data folders) are in its own folder, as for
    // the station started there, whatever folder the program runs in.
    if (!r.object_file.empty()) o.start_dir = object_folder(r.object_file, o.start_dir);
    auto in = load_installation(o.start_dir, r.ports, r.install_files);
    if (!in) return LoadFailure{LoadStep::Installation, {ErrorKind::BadInput, in.error()}};
    for (const auto& w : in->warnings) warnings.push_back({LoadStep::Installation, {}, w});
    o.install = in->settings;
    // kalvor.ini may name the trace as its folders are named (a drive letter, backslashes); a
    // trace file given for the run is a path of this computer.
    o.trace_file =
        r.trace_file ? *r.trace_file : map_folder(o.install.trace_file, o.install.drive_root);
    o.trace_limit =
        static_cast<std::size_t>(r.trace_limit_kb.value_or(o.install.trace_limit_kb)) * 1024;
    o.types_file = r.types_file;
    o.object_file = r.object_file;
    if (r.object_file.empty() || r.types_file.empty()) return std::nullopt;

    std::vector<std::string> read_warnings;
    if (auto e = read_types_file(r.types_file, o.model, read_warnings))
        return LoadFailure{LoadStep::Types, std::move(*e)};
    for (auto& w : read_warnings) warnings.push_back({LoadStep::Types, r.types_file, w});
    if (o.model.ntypes == 0)
        return LoadFailure{
            LoadStep::Types,
            {ErrorKind::BadInput, "в файле " + r.types_file + " нет типов устройств"}};
    if (auto e = read_object_file(r.object_file, o.model, read_warnings))
        return LoadFailure{LoadStep::Object, std::move(*e)};
    for (auto& w : read_warnings) warnings.push_back({LoadStep::Object, r.object_file, w});
    if (o.model.obj.kvo == 0)
        return LoadFailure{LoadStep::Object, {ErrorKind::NotFound, "в объекте нет приборов"}};
    return std::nullopt;
}

}  // namespace kalvor::station
