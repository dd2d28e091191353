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

// What reading and writing an object does to windows. The station implements it; headless
// callers pass nothing.
class ObjectWindows {
  public:
    virtual ~ObjectWindows() = default;
    // Before a write: store the configuration window's controls and the panels' present
    // offsets into the model.
    virtual void collect(DeviceModel&) {}
    virtual void hide_panels() {}
    // After fields 1..9 are read: show them in the configuration window.
    virtual void show_properties(const DeviceModel&) {}
    virtual void move_panel(int /*slot*/, int /*pan_x*/, int /*pan_y*/) {}
    virtual void layout_panel(int /*slot*/) {}
    virtual void set_title(const std::string&) {}
    // The object's picture name as the file gives it; it may name a file that is missing.
    virtual void load_picture(const std::string& /*podfile*/) {}
    virtual void refill_signal_choices() {}
    virtual void message(const std::string&) {}
};

// Reads `path` into the model and has the windows laid out. A missing file shows the
// station's message, leaves 0 devices and returns the error.
Result<ObjectRead> rdf_cfg(const std::string& path, DeviceModel& m, ObjectWindows* w,
                           bool pod_reload);

// Writes the object atomically, then sets the title. The caller clears its picture-reload
// flag when this succeeds.
Status wrf_cfg(const std::string& path, DeviceModel& m, ObjectWindows* w);

// Data folder of the first instrument of a new object, relative to the start folder.
extern const char* const kNewObjectDataDir;

// Defaults of a new object: properties, composition row 1, nach_zap(1), panel offsets.
void new_object(DeviceModel& m);

}  // namespace kalvor
