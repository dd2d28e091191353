// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/object_folder.h"

#include <filesystem>

#include "model/install_settings.h"

namespace kalvor {

std::string object_folder(const std::string& object_file, const std::string& cwd) {
    namespace fs = std::filesystem;
    fs::path p(object_file);
    if (p.is_relative()) p = fs::path(cwd) / p;
    std::string folder = p.lexically_normal().parent_path().string();
    return folder.empty() ? "/" : folder;
}

std::string object_path(const std::string& text, const std::string& drive_root,
                        const std::string& folder) {
    namespace fs = std::filesystem;
    const std::string mapped = map_folder(text, drive_root);
    if (folder.empty() || mapped.empty() || mapped[0] == '/') return mapped;
    std::string joined = (fs::path(folder) / mapped).lexically_normal().string();
    // A folder text ends in its separator ("data\pH1\"): the path keeps it, so that a file name
    // appended later lands inside.
    if (mapped.back() == '/' && joined.back() != '/') joined += '/';
    return joined;
}

}  // namespace kalvor
