#pragma once
// The one folder a fuzz target may write in: made fresh under the system's temporary folder
// ($TMPDIR or /tmp) at the first input and removed when the target exits.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kalvor::fuzz {

inline const std::string& scratch_dir() {
    struct Dir {
        std::string path;
        Dir() {
            const char* tmp = std::getenv("TMPDIR");
            std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kalvor-fuzz-XXXXXX";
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
