// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-file reads and atomic whole-file writes.
#include <initializer_list>
#include <string>
#include <string_view>

#include "model/byte_io.h"
#include "model/result.h"

namespace kalvor {

// True when `path` is a regular file (a symbolic link to one counts).
bool file_exists(const std::string& path);

// Succeeds when `path` can be opened as a regular file; otherwise says why, naming it: a FIFO,
// a device, a socket or a folder is "... не обычный файл", a link to nothing says so. Never
// waits on what it looks at.
Status check_regular_file(const std::string& path);

// Reads a whole file. What is not a regular file is refused as check_regular_file says,
// without waiting for a writer or a device. Files larger than `limit` bytes are refused (no
// configuration file of a station comes near that), so a hostile file cannot exhaust memory.
Result<Bytes> read_file(const std::string& path, std::size_t limit = 64u << 20);

// Writes a whole file atomically: a temporary file in the same folder is written, flushed to
// disk and renamed over `path`, then the folder is synced. On any failure the temporary file is
// removed, the previous file stays whole, and the error says why in plain words.
// A symbolic link is followed: the file it points to is replaced (in that file's folder) and
// the link stays. A FIFO, a device, a socket, a folder or a link to nothing is refused before
// anything is written ("... не обычный файл"). Temporary files are named
// "NAME.kalvor-XXXXXX.tmp"; leftovers of that form older than a minute, of the same file, are
// removed when a save begins, and nothing else ever is.
Status write_file_atomic(const std::string& path, const void* data, std::size_t size);
// The same of a file whose bytes are `pieces` one after another, written with one system call
// without joining them first.
Status write_file_atomic(const std::string& path, std::initializer_list<std::string_view> pieces);

// A file written atomically in parts, for a caller that produces its bytes piece by piece:
// begin() makes the temporary file, append() writes a part and lets the disk start on it
// while the caller prepares the next, commit() flushes it, renames it over the file and syncs
// the folder. A writer dropped before commit() (or after a failure) removes its temporary
// file and leaves the previous file whole.
class AtomicFile {
  public:
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    Status begin();
    Status append(std::initializer_list<std::string_view> pieces);
    Status append(std::string_view piece) { return append({piece}); }
    Status commit();

  private:
    Status fail(int err);
    Status refuse(const std::string& why);
    void discard();

    std::string path_;    // as given: what messages name
    std::string target_;  // the file replaced: path_, or where the link path_ points
    std::string tmp_;
    int fd_ = -1;
    long long written_ = 0;  // bytes handed to the disk so far
    bool open_ = false;      // the temporary file exists and is ours to remove
};

inline Status write_file_atomic(const std::string& path, const Bytes& b) {
    return write_file_atomic(path, b.data(), b.size());
}
inline Status write_file_atomic(const std::string& path, const std::string& s) {
    return write_file_atomic(path, s.data(), s.size());
}

// The system's text for an errno value, in the operator's language where we have one.
std::string errno_text(int err);

}  // namespace kalvor
