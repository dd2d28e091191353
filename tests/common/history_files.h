// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Looks at a history file from the tests: whether this process still holds it, and whether the
// file is whole.
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace kalvor::test {

// Whether this process holds `path` open as the file now at that path (not one removed
// under it).
inline bool holds_current(const std::string& path) {
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0) return false;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        struct stat st {};
        if (::stat(e.path().c_str(), &st) == 0 && st.st_ino == now.st_ino &&
            st.st_dev == now.st_dev)
            return true;
    }
    return false;
}

// How many locks any process holds on `path` now (the kernel's table of locks).
inline int locks_on(const std::string& path) {
    struct stat sb {};
    if (::stat(path.c_str(), &sb) != 0) return 0;
    char id[64];
    std::snprintf(id, sizeof id, " %02x:%02x:%llu ", major(sb.st_dev), minor(sb.st_dev),
                  static_cast<unsigned long long>(sb.st_ino));
    std::ifstream f("/proc/locks");
    int n = 0;
    for (std::string line; std::getline(f, line);)
        if (line.find(id) != std::string::npos) ++n;
    return n;
}

// What SQLite's integrity check says of the file ("ok" when whole).
inline std::string integrity(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr);
    std::string r = sqlite3_step(s) == SQLITE_ROW
                        ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0))
                        : "no answer";
    sqlite3_finalize(s);
    sqlite3_close(db);
    return r;
}

}  // namespace kalvor::test
