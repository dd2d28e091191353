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
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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

Result<Bytes> read_file(const std::string& path, std::size_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error{"Не удалось открыть файл " + path + ": " + errno_text(errno)};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int e = errno;
        ::close(fd);
        return Error{"Не удалось прочитать файл " + path + ": " +
                     (S_ISDIR(st.st_mode) ? errno_text(EISDIR) : errno_text(e))};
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

// A temporary name of an earlier save of `name`: the name, a dot and six characters of the
// kind mkstemp makes.
bool is_temp_of(const std::string& entry, const std::string& name) {
    if (entry.size() != name.size() + 7 || entry.compare(0, name.size(), name) != 0 ||
        entry[name.size()] != '.')
        return false;
    for (std::size_t i = name.size() + 1; i < entry.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
    return true;
}

// Temporary files of earlier saves of `path` that were cut short (the program killed between
// the temporary file and the rename) are removed once they are a minute old; a younger one
// may belong to a save that is still running.
void remove_stale_temps(const std::string& path) {
    const std::string dir = folder_of(path);
    const std::string name =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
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
    discard();
    return Error{"Не удалось записать файл " + path_ + ": " + errno_text(err) +
                 ". Прежний файл не изменён."};
}

Status AtomicFile::begin() {
    discard();
    remove_stale_temps(path_);
    tmp_ = path_ + ".XXXXXX";
    fd_ = ::mkstemp(tmp_.data());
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
    const int old = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (::rename(tmp_.c_str(), path_.c_str()) != 0) {
        const int e = errno;
        if (old >= 0) ::close(old);
        return fail(e);
    }
    open_ = false;
    int dfd = ::open(folder_of(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    if (old >= 0) release_later(old);
    return {};
}

}  // namespace kalvor
