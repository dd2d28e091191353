#pragma once
// What every line command loads first: installation settings, device types, the object, and
// the port the object names.
#include <memory>
#include <string>

#include "cli/commands.h"
#include "comm/serial_port.h"
#include "model/device_model.h"
#include "model/install_settings.h"
#include "model/result.h"

namespace kalvor::cli {

struct Station {
    DeviceModel model;
    InstallSettings install;
    std::string start_dir;
};

// Loads kalvor.ini (start folder, then beside the program), applies --port overrides, reads
// --types and --object. Returns an exit code: 0 when loaded.
int load_station(const Args& a, Station& st);

// Opens the object's port through the port map.
Result<std::unique_ptr<SerialPort>> open_station_port(const Station& st);

}  // namespace kalvor::cli
