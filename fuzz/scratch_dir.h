// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one folder a fuzz target may write in: made fresh at the first input under $TMPDIR, or
// else under /dev/shm (a memory file system: a save's fsyncs cost nothing there) or /tmp, and
// removed when the target exits.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kalvor::fuzz {

inline const std::string& scratch_dir() {
    struct Dir {
        std::string path;
        Dir() {
            const char* tmp = std::getenv("TMPDIR");
            std::error_code ec;
            const std::string base = tmp && *tmp                                     ? tmp
                                     : std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm"
                                                                                     : "/tmp";
            std::string tmpl = base + "/kalvor-fuzz-XXXXXX";
            if (::mkdtemp(tmpl.data())) path = tmpl;
            // Without a folder of its own the target must not write anywhere.
            if (path.empty()) std::abort();
        }
        ~Dir() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Dir dir;
    return dir.path;
}

// Writes an input as the file at `path`, as it is: without the temporary file, the fsyncs and
// the look for stale temporary files of a save (the readers are what is fuzzed). Written over
// the last input and cut to its size, so that the memory file system keeps the file's pages
// rather than freeing and filling them again for every input.
inline bool put_file(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size) &&
                    ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    return ok;
}

}  // namespace kalvor::fuzz
