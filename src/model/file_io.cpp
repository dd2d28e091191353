// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "model/file_kind.h"

namespace kalvor {

std::string errno_text(int err) {
    switch (err) {
        case ENOENT:
            return "файл или каталог не существует";
        case EACCES:
        case EPERM:
            return "нет доступа";
        case ENOSPC:
            return "нет места на диске";
        case EROFS:
            return "диск только для чтения";
        case EISDIR:
            return "это каталог, а не файл";
        case ENOTDIR:
            return "часть пути не является каталогом";
        case EDQUOT:
            return "превышена квота диска";
        case EIO:
            return "ошибка ввода-вывода";
        default:
            return std::strerror(err);
    }
}

bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {
// What a file that is not a regular file is, in the operator's words.
std::string kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "каталог";
    if (S_ISFIFO(mode)) return "канал (FIFO)";
    if (S_ISCHR(mode)) return "символьное устройство";
    if (S_ISBLK(mode)) return "блочное устройство";
    if (S_ISSOCK(mode)) return "сокет";
    if (S_ISLNK(mode)) return "символическая ссылка";
    return "особый файл";
}

std::string not_regular(mode_t mode) {
    return "это " + kind_of(mode) + ", не обычный файл";
}

// Why `path` cannot be read as a regular file, or nothing when it can be opened as one. Only
// stat is used, which never waits on a FIFO or a device.
std::optional<std::string> read_refusal(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int e = errno;
        struct stat link {};
        if (e == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return "это ссылка на несуществующий файл";
        return errno_text(e);
    }
    if (!S_ISREG(st.st_mode)) return not_regular(st.st_mode);
    return std::nullopt;
}
}  // namespace

std::optional<std::string> not_a_regular_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
    return not_regular(st.st_mode);
}

Status check_regular_file(const std::string& path) {
    if (auto why = read_refusal(path))
        return Error{"Не удалось прочитать файл " + path + ": " + *why};
    return {};
}

Result<Bytes> read_file(const std::string& path, std::size_t limit) {
    // A FIFO, a device or a socket is refused before it is opened, and the open itself does not
    // wait (O_NONBLOCK) in case one was put in the file's place meanwhile; for a regular file
    // the flag changes nothing.
    if (Status s = check_regular_file(path); !s) return Error{s.error()};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Error{"Не удалось открыть файл " + path + ": " + errno_text(errno)};
    struct stat st {};
    const bool stated = ::fstat(fd, &st) == 0;
    if (!stated || !S_ISREG(st.st_mode)) {
        const int e = errno;
        ::close(fd);
        return Error{"Не удалось прочитать файл " + path + ": " +
                     (stated ? not_regular(st.st_mode) : errno_text(e))};
    }
    if (static_cast<std::size_t>(st.st_size) > limit) {
        ::close(fd);
        return Error{"Файл " + path + " слишком велик"};
    }
    // The file is read in one go into a buffer of the size the folder reports; whatever follows
    // (a file that grew meanwhile) is appended in chunks, up to the limit.
    Bytes b(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    bool more = true;
    while (got < b.size()) {
        ssize_t r = ::read(fd, b.data() + got, b.size() - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return Error{"Ошибка чтения файла " + path + ": " + errno_text(e)};
        }
        if (r == 0) {
            more = false;
            break;
        }
        got += static_cast<std::size_t>(r);
    }
    b.resize(got);
    uint8_t buf[65536];
    while (more) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return Error{"Ошибка чтения файла " + path + ": " + errno_text(e)};
        }
        if (r == 0) break;
        if (b.size() + static_cast<std::size_t>(r) > limit) {
            ::close(fd);
            return Error{"Файл " + path + " слишком велик"};
        }
        b.insert(b.end(), buf, buf + r);
    }
    ::close(fd);
    return b;
}

namespace {
std::string folder_of(const std::string& path) {
    auto p = path.find_last_of('/');
    if (p == std::string::npos) return ".";
    if (p == 0) return "/";
    return path.substr(0, p);
}

// Temporary files of our saves are named after the file they replace with a mark of ours
// around the random part: "demo.dt.kalvor-Ab12Cd.tmp". Only names of exactly that form are
// ever removed, so an engineer's "demo.dt.backup" beside the file is never taken for one.
constexpr std::string_view kTempMark = ".kalvor-";
constexpr std::string_view kTempEnd = ".tmp";
constexpr std::size_t kTempRandom = 6;  // the characters mkstemps puts for "XXXXXX"

std::string base_of(const std::string& path) {
    const auto p = path.find_last_of('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}

std::string temp_template(const std::string& path) {
    return path + std::string(kTempMark) + std::string(kTempRandom, 'X') + std::string(kTempEnd);
}

bool is_temp_of(std::string_view entry, std::string_view name) {
    if (entry.size() != name.size() + kTempMark.size() + kTempRandom + kTempEnd.size())
        return false;
    if (entry.substr(0, name.size()) != name ||
        entry.substr(name.size(), kTempMark.size()) != kTempMark ||
        entry.substr(entry.size() - kTempEnd.size()) != kTempEnd)
        return false;
    const std::string_view random = entry.substr(name.size() + kTempMark.size(), kTempRandom);
    return std::all_of(random.begin(), random.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Temporary files of earlier saves of `path` that were cut short (the program killed between
// the temporary file and the rename) are removed once they are a minute old; a younger one
// may belong to a save that is still running. Only the folder of `path` is looked at.
void remove_stale_temps(const std::string& path) {
    const std::string dir = folder_of(path);
    const std::string name = base_of(path);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    const time_t now = ::time(nullptr);
    while (const dirent* e = ::readdir(d)) {
        if (!is_temp_of(e->d_name, name)) continue;
        const std::string full = dir + "/" + e->d_name;
        struct stat st {};
        if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= 60)
            ::unlink(full.c_str());
    }
    ::closedir(d);
}

// Where a save of `path` goes: the path itself (a regular file or a new one), or for a
// symbolic link the file it points to, which is replaced while the link stays a link. A FIFO,
// a device, a socket, a folder or a link to nothing is refused with the reason.
Result<std::string> save_target(const std::string& path) {
    struct stat st {};
    // A path that cannot be looked at (a missing folder, no access) is left to the creation of
    // the temporary file, which says why.
    if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return path;
    if (!S_ISLNK(st.st_mode)) return Error{not_regular(st.st_mode)};
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) {
        const int e = errno;
        return Error{e == ENOENT ? "это ссылка на несуществующий файл" : errno_text(e)};
    }
    std::string target(real);
    std::free(real);
    if (::stat(target.c_str(), &st) != 0) return Error{errno_text(errno)};
    if (!S_ISREG(st.st_mode))
        return Error{"это ссылка на " + target + ": " + not_regular(st.st_mode)};
    return target;
}
}  // namespace

Status write_file_atomic(const std::string& path, const void* data, std::size_t size) {
    return write_file_atomic(path, {std::string_view(static_cast<const char*>(data), size)});
}

namespace {
// Closes `fd`, the last reference to a replaced file: a large one on a short-lived thread, so
// the caller does not wait while the system frees it; a small one (nearly all of a station's
// files) at once.
void release_later(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size >= (1 << 20)) {
        try {
            std::thread([fd] { ::close(fd); }).detach();
            return;
        } catch (const std::system_error&) {
        }
    }
    ::close(fd);
}
}  // namespace

Status write_file_atomic(const std::string& path, std::initializer_list<std::string_view> pieces) {
    AtomicFile f(path);
    if (Status r = f.begin(); !r) return r;
    if (Status r = f.append(pieces); !r) return r;
    return f.commit();
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() {
    discard();
}

void AtomicFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (open_) ::unlink(tmp_.c_str());
    open_ = false;
}

Status AtomicFile::fail(int err) {
    return refuse(errno_text(err));
}

Status AtomicFile::refuse(const std::string& why) {
    discard();
    return Error{"Не удалось записать файл " + path_ + ": " + why + ". Прежний файл не изменён."};
}

Status AtomicFile::begin() {
    discard();
    auto target = save_target(path_);
    if (!target) return refuse(target.error());
    target_ = std::move(*target);
    remove_stale_temps(target_);
    tmp_ = temp_template(target_);
    fd_ = ::mkstemps(tmp_.data(), static_cast<int>(kTempEnd.size()));
    if (fd_ < 0) return fail(errno);
    open_ = true;
    written_ = 0;
    ::fchmod(fd_, 0644);
    return {};
}

Status AtomicFile::append(std::initializer_list<std::string_view> pieces) {
    if (fd_ < 0) return fail(EBADF);
    std::vector<iovec> iov;
    long long total = 0;
    for (std::string_view piece : pieces)
        if (!piece.empty()) {
            iov.push_back({const_cast<char*>(piece.data()), piece.size()});
            total += static_cast<long long>(piece.size());
        }
    std::size_t at = 0;  // the first piece not yet written whole
    while (at < iov.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(iov.size() - at, IOV_MAX));
        ssize_t w = ::writev(fd_, iov.data() + at, count);
        if (w < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        auto left = static_cast<std::size_t>(w);
        while (at < iov.size() && left >= iov[at].iov_len) left -= iov[at++].iov_len;
        if (left > 0) {
            iov[at].iov_base = static_cast<char*>(iov[at].iov_base) + left;
            iov[at].iov_len -= left;
        }
    }
    // Start writing this part out now, so that the flush at the end waits only for the rest.
    // A hint: where the system does not offer it, commit() flushes everything.
    if (total > 0) ::sync_file_range(fd_, written_, total, SYNC_FILE_RANGE_WRITE);
    written_ += total;
    return {};
}

Status AtomicFile::commit() {
    if (fd_ < 0) return fail(EBADF);
    if (::fsync(fd_) != 0) return fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(errno);
    // The system frees a replaced file's blocks and cached pages when its last reference goes,
    // which for a file of megabytes takes milliseconds. Holding the old file open moves that
    // out of the rename, and the hold is let go on a thread of its own.
    // What was put in the file's place since begin() (a FIFO, a device) is not replaced either.
    if (struct stat st{}; ::lstat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return refuse(not_regular(st.st_mode));
    // Opened without waiting: whatever stands at the target now is only held, never read.
    const int old =
        ::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (::rename(tmp_.c_str(), target_.c_str()) != 0) {
        const int e = errno;
        if (old >= 0) ::close(old);
        return fail(e);
    }
    open_ = false;
    int dfd = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    if (old >= 0) release_later(old);
    return {};
}

}  // namespace kalvor
