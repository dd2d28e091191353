// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/station_object.h"

#include "model/object_file.h"
#include "model/object_folder.h"
#include "model/types_file.h"

namespace kalvor::station {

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
    o.trace_file = r.trace_file.value_or(o.install.trace_file);
    o.trace_limit =
        static_cast<std::size_t>(r.trace_limit_kb.value_or(o.install.trace_limit_kb)) * 1024;
    o.types_file = r.types_file;
    o.object_file = r.object_file;
    if (r.object_file.empty() || r.types_file.empty()) return std::nullopt;

    auto tr = rdf_tip(r.types_file, o.model);
    if (!tr) return LoadFailure{LoadStep::Types, {ErrorKind::Io, tr.error()}};
    for (const auto& w : tr->warnings) warnings.push_back({LoadStep::Types, r.types_file, w});
    if (o.model.ntypes == 0)
        return LoadFailure{
            LoadStep::Types,
            {ErrorKind::BadInput, "в файле " + r.types_file + " нет типов устройств"}};
    auto orr = rdf_cfg(r.object_file, o.model);
    if (!orr) return LoadFailure{LoadStep::Object, {ErrorKind::Io, orr.error()}};
    for (const auto& w : orr->warnings) warnings.push_back({LoadStep::Object, r.object_file, w});
    if (o.model.obj.kvo == 0)
        return LoadFailure{LoadStep::Object, {ErrorKind::NotFound, "в объекте нет приборов"}};
    return std::nullopt;
}

}  // namespace kalvor::station
