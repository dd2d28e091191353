// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace kalvor {

namespace {

Error sys_error(const std::string& what) {
    return Error{what + ": " + std::strerror(errno)};
}

std::string read_link(const std::string& path) {
    char buf[4096];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

PtyPair::PtyPair(int master, int slave, std::string slave_path)
    : master_(master), slave_(slave), slave_path_(std::move(slave_path)) {}

Result<PtyPair> PtyPair::open() {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0) return sys_error("posix_openpt");
    char name[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        Error e = sys_error("pseudo-terminal set-up");
        ::close(master);
        return e;
    }
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        Error e = sys_error(std::string("open ") + name);
        ::close(master);
        return e;
    }
    // Terminal settings asked for on the master apply to the slave: raw here means the far
    // end's bytes reach the station unchanged even before the station sets its own mode.
    termios t{};
    if (::tcgetattr(master, &t) != 0) {
        Error e = sys_error("tcgetattr");
        ::close(slave);
        ::close(master);
        return e;
    }
    ::cfmakeraw(&t);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(master, TCSANOW, &t) != 0) {
        Error e = sys_error("tcsetattr");
        ::close(slave);
        ::close(master);
        return e;
    }
    return PtyPair(master, slave, name);
}

PtyPair::PtyPair(PtyPair&& other) noexcept
    : master_(std::exchange(other.master_, -1)),
      slave_(std::exchange(other.slave_, -1)),
      slave_path_(std::move(other.slave_path_)),
      link_(std::move(other.link_)) {
    other.link_.clear();
}

PtyPair& PtyPair::operator=(PtyPair&& other) noexcept {
    if (this != &other) {
        close();
        master_ = std::exchange(other.master_, -1);
        slave_ = std::exchange(other.slave_, -1);
        slave_path_ = std::move(other.slave_path_);
        link_ = std::move(other.link_);
        other.link_.clear();
    }
    return *this;
}

PtyPair::~PtyPair() {
    close();
}

void PtyPair::close() {
    remove_link();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    slave_ = master_ = -1;
}

void PtyPair::remove_link() {
    // Only our own link: another pair may have taken the name over since.
    if (!link_.empty() && read_link(link_) == slave_path_) ::unlink(link_.c_str());
    link_.clear();
}

Status PtyPair::link_to(const std::string& path) {
    if (!is_open()) return Error{"link_to: the pseudo-terminal is closed"};
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        return Error{path + " exists and is not a symbolic link"};
    // Made under a unique name beside the target, then renamed over it: whoever opens the
    // name sees the old link or the new one, never none.
    static std::atomic<unsigned> counter{0};
    std::string tmp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    if (::symlink(slave_path_.c_str(), tmp.c_str()) != 0) return sys_error("symlink " + tmp);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        Error e = sys_error("rename " + tmp);
        ::unlink(tmp.c_str());
        return e;
    }
    if (!link_.empty() && link_ != path) remove_link();
    link_ = path;
    return {};
}

std::size_t PtyPair::read_master(uint8_t* buf, std::size_t room) {
    if (master_ < 0 || room == 0) return 0;
    ssize_t n = ::read(master_, buf, room);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::size_t PtyPair::write_master(const uint8_t* data, std::size_t n) {
    std::size_t done = 0;
    while (master_ >= 0 && done < n) {
        ssize_t w = ::write(master_, data + done, n - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // queue full (EAGAIN) or the terminal failed
        }
    }
    return done;
}

}  // namespace kalvor
