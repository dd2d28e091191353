// SPDX-License-Identifier: GPL-3.0-or-later
// Commands over the configuration files: show them as JSON, write them back, make demo files.
#include <iostream>

#include "cli/commands.h"
#include "cli/json_dump.h"
#include "cli/option_values.h"
#include "model/file_io.h"
#include "model/object_file.h"
#include "model/settings_file.h"
#include "model/types_file.h"
#include "sim/demo_files.h"
#ifdef KALVORCTL_DRAWS_PICTURE
#include "picture/picture_file.h"
#endif

namespace kalvor::cli {

namespace {

// Each warning goes on its own stderr line, prefixed with the file it came from, so warnings from
// a types file and an object file read together stay apart.
void warn(const std::vector<std::string>& warnings, const std::string& file) {
    for (const auto& w : warnings) std::cerr << "kalvorctl: " << file << ": " << w << "\n";
}

// A failed rdf_tip prints its error and gives false. Warnings from a successful read are printed,
// but the load still counts as done.
bool load_types(const std::string& path, DeviceModel& m) {
    auto r = rdf_tip(path, m);
    if (!r) {
        std::cerr << "kalvorctl: " << r.error() << "\n";
        return false;
    }
    warn(r->warnings, path);
    return true;
}

// The object file is read into a model that already holds the types named by --types; rdf_cfg
// reads over them. A missing --types, or a types file that fails, stops before the object file is
// opened. Both failures give false, which callers turn into exit 1.
bool load_object(const Args& a, const std::string& path, DeviceModel& m) {
    std::string types = a.opt("--types");
    if (types.empty()) {
        std::cerr << "kalvorctl: для файла объекта нужен файл типов: --types FILE\n";
        return false;
    }
    if (!load_types(types, m)) return false;
    auto r = rdf_cfg(path, m);
    if (!r) {
        std::cerr << "kalvorctl: " << r.error() << "\n";
        return false;
    }
    warn(r->warnings, path);
    return true;
}

// Gives 0 when exactly n positional arguments follow the command. Otherwise it prints the wanted
// count and gives 2 (wrong usage), which callers return as the exit code. For example, resave with
// only the kind gets 2.
int need_one(const Args& a, std::size_t n) {
    if (a.positional.size() != n) {
        std::cerr << "kalvorctl: команде " << a.command << " нужно файлов: " << n << "\n";
        return 2;
    }
    return 0;
}

// Turns a write's Status into an exit code: 1 with the error, or 0. The written path is reported
// on stderr, leaving stdout for data.
int saved(const Status& st, const std::string& path) {
    if (!st) {
        std::cerr << "kalvorctl: " << st.error() << "\n";
        return 1;
    }
    std::cerr << "kalvorctl: записан " << path << "\n";
    return 0;
}

}  // namespace

// Returns -1 for any command it does not handle, so run can try the next group.
int run_file_commands(const Args& a) {
    if (a.command == "types") {
        if (int rc = need_one(a, 1)) return rc;
        DeviceModel m;
        if (!load_types(a.positional[0], m)) return 1;
        std::cout << types_json(m).dump(2) << "\n";
        return 0;
    }
    if (a.command == "object") {
        if (int rc = need_one(a, 1)) return rc;
        DeviceModel m;
        if (!load_object(a, a.positional[0], m)) return 1;
        std::cout << object_json(m).dump(2) << "\n";
        return 0;
    }
    if (a.command == "settings") {
        if (int rc = need_one(a, 1)) return rc;
        // read_settings gives settings and warnings with no failure to test, so a missing file is
        // caught here and reported as exit 1.
        if (!file_exists(a.positional[0])) {
            std::cerr << "kalvorctl: файл настроек " << a.positional[0] << " не найден\n";
            return 1;
        }
        SettingsRead r = read_settings(a.positional[0]);
        warn(r.warnings, a.positional[0]);
        std::cout << settings_json(r.settings).dump(2) << "\n";
        return 0;
    }
    if (a.command == "resave") {
        if (int rc = need_one(a, 2)) return rc;
        const std::string& kind = a.positional[0];
        const std::string& in = a.positional[1];
        // Without --out, the file is written back over its input path.
        const std::string out = a.opt("--out", in);
        DeviceModel m;
        if (kind == "types") {
            if (!load_types(in, m)) return 1;
            return saved(wrf_tip(out, m), out);
        }
        if (kind == "object") {
            if (!load_object(a, in, m)) return 1;
            return saved(wrf_cfg(out, m), out);
        }
        if (kind == "settings") {
            if (!file_exists(in)) {
                std::cerr << "kalvorctl: файл настроек " << in << " не найден\n";
                return 1;
            }
            SettingsRead r = read_settings(in);
            warn(r.warnings, in);
            return saved(write_settings(out, r.settings), out);
        }
        std::cerr << "kalvorctl: resave понимает types, object и settings\n";
        return 2;
    }
    if (a.command == "demo-files") {
        if (int rc = need_one(a, 1)) return rc;
        // Defaults are 4 instruments (1..kSlots) and speed index 3 (0..3). An unreadable or
        // out-of-range value is reported and gives 2 before any file is written.
        auto instruments = int_option(a, "--instruments", 4, 1, kSlots);
        auto speed = int_option(a, "--speed", 3, 0, 3);
        // Both option results are checked in one loop, and only the first failure is reported.
        for (const auto* o : {&instruments, &speed})
            if (!*o) {
                std::cerr << "kalvorctl: " << o->error() << "\n";
                return 2;
            }
        Status st = write_demo_files(a.positional[0], *instruments, *speed);
        if (!st) {
            std::cerr << "kalvorctl: " << st.error() << "\n";
            return 1;
        }
        // The path is built even when drawing is not compiled in, so the notice can name the
        // picture the demo directory lacks.
        const std::string picture = a.positional[0] + "/" + kDemoPictureFile;
#ifdef KALVORCTL_DRAWS_PICTURE
        // A picture that cannot be drawn fails the command with 1, though the other demo files are
        // already written.
        std::string error;
        if (!picture::write_demo_picture(picture, &error)) {
            std::cerr << "kalvorctl: " << picture << ": " << error << "\n";
            return 1;
        }
#else
        std::cerr << "kalvorctl: " << picture << " не нарисован: эта сборка без Qt\n";
#endif
        // The directory goes to stdout only on success, so scripts can take it as the result.
        std::cout << a.positional[0] << "\n";
        return 0;
    }
    return -1;
}

}  // namespace kalvor::cli
