#pragma once
// Whole-file reads and atomic whole-file writes.
#include <initializer_list>
#include <string>
#include <string_view>

#include "model/byte_io.h"
#include "model/result.h"

namespace kalvor {

bool file_exists(const std::string& path);

// Reads a whole file. Files larger than `limit` bytes are refused (no configuration file of a
// station comes near that), so a hostile file cannot exhaust memory.
Result<Bytes> read_file(const std::string& path, std::size_t limit = 64u << 20);

// Writes a whole file atomically: a temporary file in the same folder is written, flushed to
// disk and renamed over `path`, then the folder is synced. On any failure the temporary file is
// removed, the previous file stays whole, and the error says why in plain words.
Status write_file_atomic(const std::string& path, const void* data, std::size_t size);
// The same of a file whose bytes are `pieces` one after another, written with one system call
// without joining them first.
Status write_file_atomic(const std::string& path, std::initializer_list<std::string_view> pieces);
inline Status write_file_atomic(const std::string& path, const Bytes& b) {
    return write_file_atomic(path, b.data(), b.size());
}
inline Status write_file_atomic(const std::string& path, const std::string& s) {
    return write_file_atomic(path, s.data(), s.size());
}

// The system's text for an errno value, in the operator's language where we have one.
std::string errno_text(int err);

}  // namespace kalvor
