#pragma once
// The one folder a fuzz target may write in: made fresh at the first input under $TMPDIR, or
// else under /dev/shm (a memory file system: a save's fsyncs cost nothing there) or /tmp, and
// removed when the target exits.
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

}  // namespace kalvor::fuzz
