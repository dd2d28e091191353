// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/history_spill.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace kalvor {

namespace {

// The file's first line: what marks it as ours.
constexpr char kMark[] = "Kalvor history queue 1\n";
// sizeof counts the literal's terminating NUL, so it is subtracted to get the mark's length on
// disk.
constexpr int64_t kMarkSize = sizeof kMark - 1;
// A frame's length and CRC-32, then its records.
constexpr int64_t kFrameHead = 8;
// Larger than any batch the writer makes: a length past it is damage.
constexpr uint32_t kMaxFrame = 64u << 20;

// A table-driven reflected CRC-32 over the payload. The table is built once, on the first call, as
// a function-local static.
uint32_t crc32(const char* p, std::size_t n) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i)
        c = table[(c ^ static_cast<unsigned char>(p[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Appends the value's raw bytes in host byte order and width, the form Reader::get copies back.
template <typename T>
void put(std::string& out, T v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Reads the bytes of a frame in turn; false once past its end.
struct Reader {
    const char* p;
    const char* end;
    // Copies sizeof v bytes and advances; when fewer remain it fails without moving p.
    template <typename T>
    bool get(T& v) {
        if (end - p < static_cast<std::ptrdiff_t>(sizeof v)) return false;
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
        return true;
    }
};

// Payload layout: the record count, then for each record its address, the directory length and
// bytes, minute, record number, value count and the float values.
std::string encode(const std::vector<QueuedRecord>& batch) {
    std::string out;
    put(out, static_cast<uint32_t>(batch.size()));
    for (const auto& q : batch) {
        put(out, static_cast<int32_t>(q.inst.address));
        put(out, static_cast<uint32_t>(q.inst.data_dir.size()));
        out += q.inst.data_dir;
        put(out, static_cast<int64_t>(q.rec.minute));
        put(out, static_cast<int32_t>(q.rec.record));
        put(out, static_cast<uint32_t>(q.rec.values.size()));
        for (float v : q.rec.values) put(out, v);
    }
    return out;
}

bool decode(const std::string& bytes, std::vector<QueuedRecord>& out) {
    Reader r{bytes.data(), bytes.data() + bytes.size()};
    uint32_t count = 0;
    if (!r.get(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        QueuedRecord q;
        int32_t address = 0, number = 0;
        uint32_t dir = 0, nvals = 0;
        int64_t minute = 0;
        // The directory length is checked against the bytes left before assign, so a damaged
        // length cannot reach past the frame.
        if (!r.get(address) || !r.get(dir) || r.end - r.p < static_cast<std::ptrdiff_t>(dir))
            return false;
        q.inst.address = address;
        q.inst.data_dir.assign(r.p, dir);
        r.p += dir;
        // Dividing the remaining bytes, rather than multiplying nvals by 4, keeps a huge damaged
        // count from overflowing.
        if (!r.get(minute) || !r.get(number) || !r.get(nvals) ||
            (r.end - r.p) / static_cast<std::ptrdiff_t>(sizeof(float)) < nvals)
            return false;
        q.rec.minute = minute;
        q.rec.record = number;
        q.rec.values.resize(nvals);
        // The result of get is not checked; the bound above already guarantees room for every
        // value.
        for (float& v : q.rec.values) r.get(v);
        out.push_back(std::move(q));
    }
    // Bytes left over after the last record also count as damage.
    return r.p == r.end;
}

// Loops over short reads and EINTR; false on any error or on end of file before n bytes arrive.
bool read_at(int fd, char* buf, std::size_t n, int64_t at) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, buf, n, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buf += got;
        n -= static_cast<std::size_t>(got);
        at += got;
    }
    return true;
}

// Loops over short writes and EINTR; false on any error or on a write that takes nothing.
bool write_at(int fd, const char* buf, std::size_t n, int64_t at) {
    while (n > 0) {
        const ssize_t put = ::pwrite(fd, buf, n, at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        buf += put;
        n -= static_cast<std::size_t>(put);
        at += put;
    }
    return true;
}
}  // namespace

// Only a queue without frames is deleted. The unlink comes before close, so the lock is still held
// when the file goes.
HistorySpill::~HistorySpill() {
    if (fd_ < 0) return;
    // Removed while still held, so that no other program takes up an empty file meanwhile.
    if (end_ == first()) ::unlink(path_.c_str());
    ::close(fd_);
}

// The first frame starts right after the mark.
int64_t HistorySpill::first() {
    return kMarkSize;
}

// Does nothing if the file is already open. With create false, a missing file is a success that
// leaves fd_ at -1, which callers check.
Status HistorySpill::open_file(bool create) {
    if (fd_ >= 0) return {};
    const std::string name = "Очередь истории " + path_;
    // A file removed by the program that held it, between our open and our lock, is opened
    // again: the lock must be on the file at the path.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // O_NOFOLLOW makes a symbolic link at the path fail with ELOOP, which is reported and left
        // untouched.
        const int fd =
            ::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
        if (fd < 0) {
            const int e = errno;
            if (e == ENOENT && !create) return {};
            if (e == ELOOP) return Error{name + ": это ссылка, файл не тронут"};
            return Error{name + " не открыта: " + std::strerror(e)};
        }
        struct stat sb {};
        if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
            ::close(fd);
            return Error{name + ": это не обычный файл, он не тронут"};
        }
        struct flock l {};
        l.l_type = F_WRLCK;
        l.l_whence = SEEK_SET;
        // An open-file-description write lock over the whole file; it fails at once rather than
        // waiting if another program holds one.
        if (::fcntl(fd, F_OFD_SETLK, &l) != 0) {
            ::close(fd);
            return Error{name + ": файл занят другой программой", ErrorKind::Busy};
        }
        struct stat now {};
        // If the path now names another inode, the file was replaced or removed after our open.
        // Then the lock is on the wrong file, so the open is retried, up to three times.
        if (::stat(path_.c_str(), &now) != 0 || now.st_ino != sb.st_ino ||
            now.st_dev != sb.st_dev) {
            ::close(fd);
            continue;
        }
        // Ours: it begins with the mark, or with part of it (made, then stopped).
        char mark[kMarkSize] = {};
        // Example: a 10-byte file is checked against the mark's first 10 bytes. An empty file
        // (have 0) always passes and then gets the mark.
        const int64_t have = std::min<int64_t>(sb.st_size, kMarkSize);
        if (!read_at(fd, mark, static_cast<std::size_t>(have), 0) ||
            std::memcmp(mark, kMark, static_cast<std::size_t>(have)) != 0) {
            ::close(fd);
            return Error{name + ": файл не наш (нет отметки очереди), он не тронут"};
        }
        fd_ = fd;
        // A partial mark means no frame was ever written, so the file is rewritten with the mark
        // alone.
        if (have < kMarkSize) {
            if (::ftruncate(fd_, 0) != 0 || !write_at(fd_, kMark, kMarkSize, 0)) {
                const int e = errno;
                ::close(fd_);
                fd_ = -1;
                return Error{name + " не записана: " + std::strerror(e)};
            }
            end_ = kMarkSize;
            return {};
        }
        // The whole frames; one cut short at the end is left out.
        end_ = kMarkSize;
        // The scan stops at end of file or at the first frame that fails any check. The truncation
        // below then drops that frame and everything after it.
        for (;;) {
            auto f = read(end_);
            if (!f || !*f) break;
            end_ = (*f)->next;
        }
        if (end_ < sb.st_size && ::ftruncate(fd_, end_) != 0) {
            const int e = errno;
            ::close(fd_);
            fd_ = -1;
            return Error{name + " не записана: " + std::strerror(e)};
        }
        return {};
    }
    return Error{name + ": файл то появляется, то исчезает"};
}

// Counts the records left by an earlier run. A file locked by another program counts as zero
// rather than as an error.
Result<std::size_t> HistorySpill::take_up() {
    if (auto st = open_file(false); !st) {
        // Held by another program: its records are its own to write.
        if (st.error_kind() == ErrorKind::Busy) return std::size_t{0};
        return st.failure();
    }
    std::size_t count = 0;
    // fd_ stays -1 when there was no file, which ends the loop at once.
    for (int64_t at = first(); fd_ >= 0 && at < end_;) {
        auto f = read(at);
        if (!f || !*f) break;
        count += (*f)->records.size();
        at = (*f)->next;
    }
    return count;
}

// Each frame is its payload length, its CRC-32, then the payload, written at end_ so earlier
// frames are never touched.
Status HistorySpill::append(const std::vector<QueuedRecord>& batch) {
    if (auto st = open_file(true); !st) return st;
    const std::string payload = encode(batch);
    std::string frame;
    put(frame, static_cast<uint32_t>(payload.size()));
    put(frame, crc32(payload.data(), payload.size()));
    frame += payload;
    if (!write_at(fd_, frame.data(), frame.size(), end_)) {
        const int e = errno;
        // Nothing half-written stays after the whole frames.
        [[maybe_unused]] int rc = ::ftruncate(fd_, end_);
        return Error{"Очередь истории " + path_ + " не записана: " + std::strerror(e)};
    }
    // end_ moves only after the whole frame is written, so a failed append leaves it on the last
    // whole frame.
    end_ += static_cast<int64_t>(frame.size());
    return {};
}

// An empty optional means end of file or no open file. A short header, an oversized length, a
// short payload, a CRC mismatch or a payload that does not decode is an error. Example: offset 100
// with length 40 gives next 148.
Result<std::optional<HistorySpill::Frame>> HistorySpill::read(int64_t offset) const {
    if (fd_ < 0) return std::optional<Frame>{};
    char head[kFrameHead];
    const ssize_t got = ::pread(fd_, head, sizeof head, offset);
    if (got == 0) return std::optional<Frame>{};
    const std::string damaged = "Очередь истории " + path_ + ": запись по смещению " +
                                std::to_string(offset) + " повреждена";
    if (got != static_cast<ssize_t>(sizeof head)) return Error{damaged};
    uint32_t len = 0, crc = 0;
    std::memcpy(&len, head, 4);
    std::memcpy(&crc, head + 4, 4);
    // Checked before allocating, so a damaged length cannot ask for a huge buffer.
    if (len > kMaxFrame) return Error{damaged};
    std::string payload(len, '\0');
    if (!read_at(fd_, payload.data(), len, offset + kFrameHead) ||
        crc32(payload.data(), payload.size()) != crc)
        return Error{damaged};
    Frame f;
    if (!decode(payload, f.records)) return Error{damaged};
    f.next = offset + kFrameHead + len;
    return std::optional<Frame>{std::move(f)};
}

// Builds a new file holding the mark, then the given batches, then the current frames from `from`
// to end_. Frames before `from` are dropped. The new file replaces the old one by rename, so the
// path always names a complete queue.
Status HistorySpill::put_first(const std::vector<std::vector<QueuedRecord>>& batches,
                               int64_t from) {
    const std::string name = "Очередь истории " + path_;
    std::string bytes(kMark, kMarkSize);
    for (const auto& b : batches) {
        const std::string payload = encode(b);
        put(bytes, static_cast<uint32_t>(payload.size()));
        put(bytes, crc32(payload.data(), payload.size()));
        bytes += payload;
    }
    // The tail is copied byte for byte; it is already made of whole frames.
    if (fd_ >= 0 && from < end_) {
        const std::size_t at = bytes.size();
        bytes.resize(at + static_cast<std::size_t>(end_ - from));
        if (!read_at(fd_, bytes.data() + at, static_cast<std::size_t>(end_ - from), from))
            return Error{name + " не прочитана: " + std::strerror(errno)};
    }
    std::string tmp = path_ + ".XXXXXX";
    // mkostemp creates the file in the queue's directory with a unique name and owner-only access,
    // so rename stays within one file system.
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return Error{name + " не записана: " + std::strerror(errno)};
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    // The new file is locked before rename, so it is never visible at the path without a lock.
    const bool ok = ::fcntl(fd, F_OFD_SETLK, &l) == 0 &&
                    write_at(fd, bytes.data(), bytes.size(), 0) && ::fsync(fd) == 0 &&
                    ::rename(tmp.c_str(), path_.c_str()) == 0;
    // On failure the old file, fd_ and end_ are left as they were.
    if (!ok) {
        const int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return Error{name + " не записана: " + std::strerror(e)};
    }
    // Syncing the directory makes the rename itself survive a crash.
    const auto slash = path_.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path_.substr(0, slash + 1);
    if (const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
        ::fsync(d);
        ::close(d);
    }
    // The old descriptor now refers to the replaced file; closing it drops that file's lock.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    end_ = static_cast<int64_t>(bytes.size());
    return {};
}

// Keeps the mark and drops every frame. If the truncation fails, end_ is left where it was.
void HistorySpill::clear() {
    if (fd_ < 0) return;
    if (::ftruncate(fd_, first()) == 0) end_ = first();
}

}  // namespace kalvor
