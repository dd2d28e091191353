// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station's object and its files: which object and types files are in use (the program
// settings file names them), reading the types, reading, choosing, creating and saving the
// object, and the program settings file itself. What became of the object is told to one
// listener, from which the front end refreshes its panels, title and picture; nothing here asks
// the operator: the front end asks and passes the answer (a file name) on.
#include <optional>
#include <string>
#include <vector>

#include "model/device_model.h"
#include "model/settings_file.h"
#include "station/station_error.h"
#include "station/write_transaction.h"

namespace kalvor::station {

enum class ObjectEvent {
    Loaded,       // the object file was read
    NotLoaded,    // a read failed: the model holds no instruments now
    AboutToSave,  // whoever holds a part of the object (the panels' places) stores it now
    Saved,        // the object file was written
    Created,      // a new object's defaults are in the model; nothing is written yet
};

class ObjectListener {
  public:
    virtual ~ObjectListener() = default;
    virtual void on_object(ObjectEvent e) = 0;
    // What was wrong with a file that was read all the same, in plain words.
    virtual void on_warning(const std::string& file, const std::string& text) = 0;
    // A file could not be read or written: the operator is to be told (the same error is
    // returned to the caller, which decides by its kind).
    virtual void on_failure(const StationError& e) = 0;
};

class ObjectFiles : public ObjectSaver {
  public:
    // `start_dir`: the working folder at start, where the program settings file lives.
    ObjectFiles(DeviceModel& model, std::string start_dir);

    void set_listener(ObjectListener* l) { listener_ = l; }

    const std::string& start_dir() const { return start_dir_; }
    std::string in_start_dir(const std::string& name) const;
    const std::string& objfile() const { return objfile_; }
    const std::string& tipfile() const { return tipfile_; }
    // The next object read is to load the background picture (a chosen object, the start); a
    // read back after a save keeps the picture shown.
    bool pod_reload() const { return pod_reload_; }

    // rdcfg: the program settings file of the start folder; the object and types files it
    // names are used from now on. A missing or damaged file gives the defaults (told as
    // warnings).
    ProgramSettings read_program_settings();
    // wrcfg: the program settings file, naming the object and types files in use.
    std::optional<StationError> write_program_settings(ProgramSettings s) const;

    // rdf_tip of the types file in use; the error when no type could be read (told when the
    // file was missing or wrong, not when it held no type).
    std::optional<StationError> read_types();
    // The types file the next start reads (a new types file is read only at start).
    void set_types_file(const std::string& name) { tipfile_ = name; }
    bool object_file_exists() const;

    // rdf_cfg of the object file in use; Loaded or NotLoaded is told.
    std::optional<StationError> read_back();
    // The object file `name` (".dt" added when missing) becomes the one in use and is read.
    // When it cannot be read, the model holds no instruments and the name stays in use, as
    // the station always did (the operator can choose again).
    std::optional<StationError> open(const std::string& name);
    // Names the object file without reading it (a choice made before the types are read).
    void name_object_file(const std::string& name);
    // wrf_cfg of the object file in use; AboutToSave then Saved are told. A failed write leaves
    // the previous file whole.
    std::optional<StationError> save();
    // Saves under `name` (".dt" added when missing), which becomes the file in use; when the
    // write fails the object is still the file it was.
    std::optional<StationError> save_as(const std::string& name);
    // new_object: a new object's defaults in the model; Created is told.
    void create();

    // The instrument writes' save: the object file, read back when asked.
    std::optional<StationError> save_object(bool read_back) override;

  private:
    void tell(ObjectEvent e) {
        if (listener_) listener_->on_object(e);
    }
    StationError fail(StationError e) const {
        if (listener_) listener_->on_failure(e);
        return e;
    }
    void warn(const std::string& file, const std::vector<std::string>& warnings) const {
        if (listener_)
            for (const auto& w : warnings) listener_->on_warning(file, w);
    }

    DeviceModel& model_;
    std::string start_dir_;
    std::string objfile_ = kDefaultObjectFile;
    std::string tipfile_ = kDefaultTypesFile;
    bool pod_reload_ = true;
    ObjectListener* listener_ = nullptr;
};

}  // namespace kalvor::station
