// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kalvor {

std::string private_runtime_folder(const char* xdg_cache_home, const char* home, unsigned uid) {
    std::string cache;
    // A relative value of either variable is treated as unset. A relative XDG_CACHE_HOME falls
    // back to HOME, and a relative HOME gives an empty result.
    if (xdg_cache_home && xdg_cache_home[0] == '/')
        cache = xdg_cache_home;
    else if (home && home[0] == '/')
        cache = std::string(home) + "/.cache";
    else
        return {};
    while (cache.size() > 1 && cache.back() == '/') cache.pop_back();
    // The loop above removes trailing slashes, so a cache of "/home/u/.cache/" with uid 1000 gives
    // "/home/u/.cache/kalvor/runtime-1000".
    return cache + "/kalvor/runtime-" + std::to_string(uid);
}

Result<std::string> ensure_runtime_folder() {
    const char* set = std::getenv("XDG_RUNTIME_DIR");
    // A set, non-empty variable is left alone, and the empty string tells the caller nothing was
    // made.
    if (set && *set) return std::string();
    const std::string dir =
        private_runtime_folder(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"), ::getuid());
    if (dir.empty()) return Error{"нет домашнего каталога для каталога времени выполнения"};
    std::error_code ec;
    // Only the parents are made here, so the folder itself is created by mkdir with mode 0700. The
    // umask may narrow that mode; the chmod below restores it.
    std::filesystem::create_directories(std::filesystem::path(dir).parent_path(), ec);
    if (ec) return Error{dir + ": " + ec.message()};
    // EEXIST is accepted so a folder from an earlier start is reused; the lstat checks below still
    // apply to it.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return Error{dir + ": " + std::strerror(errno)};
    struct stat st {};
    // lstat does not follow symbolic links, so a link at this path fails S_ISDIR and is refused.
    if (::lstat(dir.c_str(), &st) != 0) return Error{dir + ": " + std::strerror(errno)};
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return Error{dir + ": не каталог пользователя"};
    // An existing folder whose permission bits are not exactly 0700 is set to 0700.
    if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
        return Error{dir + ": " + std::strerror(errno)};
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    return dir;
}

}  // namespace kalvor
