// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/object_files.h"

#include <utility>

#include "model/file_io.h"
#include "model/object_file.h"
#include "model/shell_rules.h"
#include "station/station_object.h"

namespace kalvor::station {

ObjectFiles::ObjectFiles(DeviceModel& model, std::string start_dir)
    : model_(model), start_dir_(std::move(start_dir)) {}

std::string ObjectFiles::in_start_dir(const std::string& name) const {
    // Empty names, absolute paths and an empty start folder pass through unchanged; start folder
    // "/home/a" with name "x.ini" gives "/home/a/x.ini", and "/home/a/" gives the same without a
    // doubled slash.
    if (name.empty() || name.front() == '/' || start_dir_.empty()) return name;
    if (start_dir_.back() == '/') return start_dir_ + name;
    return start_dir_ + "/" + name;
}

ProgramSettings ObjectFiles::read_program_settings() {
    SettingsRead sr = read_settings(in_start_dir(kSettingsFileName));
    warn(kSettingsFileName, sr.warnings);
    // The names read replace those in use even when the read fell back to defaults with warnings;
    // pod_reload_ is set so the next object read loads the picture.
    objfile_ = sr.settings.objfile;
    tipfile_ = sr.settings.tipfile;
    pod_reload_ = true;
    return sr.settings;
}

std::optional<StationError> ObjectFiles::write_program_settings(ProgramSettings s) const {
    // The object and types file names written are always those in use, whatever the caller's
    // settings held.
    s.objfile = objfile_;
    s.tipfile = tipfile_;
    if (Status r = write_settings(in_start_dir(kSettingsFileName), s); !r)
        return fail({ErrorKind::Io, r.error()});
    return std::nullopt;
}

std::optional<StationError> ObjectFiles::read_types() {
    std::vector<std::string> warnings;
    if (auto e = read_types_file(tipfile_, model_, warnings)) return fail(std::move(*e));
    warn(tipfile_, warnings);
    // A types file read without error but holding no type gives BadInput with no text, and it is
    // not passed to the listener, so the operator is not told.
    if (model_.ntypes == 0) return StationError{ErrorKind::BadInput, {}};
    return std::nullopt;
}

bool ObjectFiles::object_file_exists() const {
    return file_exists(objfile_);
}

std::optional<StationError> ObjectFiles::read_back() {
    std::vector<std::string> warnings;
    if (auto e = read_object_file(objfile_, model_, warnings)) {
        fail(*e);
        // The failure is told before NotLoaded, and the error is still returned so the caller can
        // decide by its kind.
        tell(ObjectEvent::NotLoaded);
        return e;
    }
    warn(objfile_, warnings);
    tell(ObjectEvent::Loaded);
    return std::nullopt;
}

void ObjectFiles::name_object_file(const std::string& name) {
    objfile_ = with_object_extension(name);
    pod_reload_ = true;
}

std::optional<StationError> ObjectFiles::open(const std::string& name) {
    name_object_file(name);
    return read_back();
}

std::optional<StationError> ObjectFiles::save() {
    tell(ObjectEvent::AboutToSave);
    if (Status s = wrf_cfg(objfile_, model_); !s) return fail({ErrorKind::Io, s.error()});
    // Cleared after a successful write, so a read back after this save keeps the picture shown.
    pod_reload_ = false;
    tell(ObjectEvent::Saved);
    return std::nullopt;
}

std::optional<StationError> ObjectFiles::save_as(const std::string& name) {
    const std::string before = objfile_;
    objfile_ = with_object_extension(name);
    auto err = save();
    // Not written: the object is still the file it was.
    if (err) objfile_ = before;
    return err;
}

void ObjectFiles::create() {
    new_object(model_);
    tell(ObjectEvent::Created);
}

std::optional<StationError> ObjectFiles::save_object(bool read_back_after) {
    if (auto err = save()) return err;
    // The read back's own error is not returned: it was already told to the listener, and the save
    // itself succeeded.
    if (read_back_after) read_back();
    return std::nullopt;
}

}  // namespace kalvor::station
