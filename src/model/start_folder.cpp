// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/start_folder.h"

#include <filesystem>
#include <system_error>

#include "model/file_io.h"
#include "model/settings_file.h"
#include "model/types_file.h"

namespace kalvor {

namespace fs = std::filesystem;

// Both fixed file names are checked before any scan; the error_code overloads mean a missing or
// unreadable folder gives false and never throws.
bool holds_station_files(const std::string& dir) {
    std::error_code ec;
    if (fs::is_regular_file(fs::path(dir) / kSettingsFileName, ec) ||
        fs::is_regular_file(fs::path(dir) / kDefaultTypesFile, ec))
        return true;
    // Any error while iterating ends the scan at once, and the result is then false; the error is
    // not reported.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() == ".dt" && it->is_regular_file(ec)) return true;
    }
    return false;
}

// HOME wins even when XDG_DATA_HOME is set, and an empty string counts as unset; e.g. home
// "/home/u" gives "/home/u/Kalvor".
std::string user_folder(const char* home, const char* xdg_data_home) {
    if (home && *home) return (fs::path(home) / "Kalvor").string();
    if (xdg_data_home && *xdg_data_home) return (fs::path(xdg_data_home) / "kalvor").string();
    return {};
}

Status prepare_user_folder(const std::string& dir, const DeviceModel& types) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return Error{"Не удалось создать папку " + dir + ": " + ec.message()};
    // Checked separately so that a file standing at `dir` gets its own message rather than a
    // failed write below.
    if (!fs::is_directory(dir)) return Error{"Не удалось создать папку " + dir + ": это файл"};
    const std::string tp = (fs::path(dir) / kDefaultTypesFile).string();
    // Only a missing types file is written; an existing one is kept as it is, whatever it holds.
    if (file_exists(tp)) return {};
    return wrf_tip(tp, types);
}

}  // namespace kalvor
