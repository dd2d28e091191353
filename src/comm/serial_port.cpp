// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/serial_port.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kalvor {

namespace {

speed_t baud_of_index(int index) {
    switch (index) {
        case 0:
            return B4800;
        case 1:
            return B9600;
        case 2:
            return B19200;
        case 3:
            return B115200;
        default:
            return B0;
    }
}

// The station prints the low 16 bits of the system error in decimal.
std::string line_error(int err, const char* call) {
    return "ERROR " + std::to_string(static_cast<unsigned>(err) & 0xFFFFu) + ": " + call;
}

// Errors that mean the device itself is gone: a USB adapter pulled out, the far end of a
// pseudo-terminal closed (its slave then fails every ioctl and write with EIO).
bool device_gone(int err) {
    return err == EIO || err == ENXIO || err == ENODEV || err == EBADF;
}

// Raw 8N1 over whatever the port reported: no input or output processing, no echo, no
// signals, no software flow control, reads that return at once. Hardware flow control, HUPCL
// and the modem-line options stay as the port had them.
void make_raw_8n1(termios& t, speed_t baud) {
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                   IXANY | INPCK | IMAXBEL);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    // XON/XOFF characters cleared; 0 is "disabled" for the terminal driver.
    t.c_cc[VSTART] = 0;
    t.c_cc[VSTOP] = 0;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, baud);
    cfsetospeed(&t, baud);
}

class TermiosPort final : public SerialPort {
  public:
    explicit TermiosPort(int fd) : fd_(fd) {}
    ~TermiosPort() override { close(); }
    TermiosPort(const TermiosPort&) = delete;
    TermiosPort& operator=(const TermiosPort&) = delete;

    bool is_open() const override { return fd_ >= 0; }
    bool lost() const override { return lost_; }

    std::size_t read_available(uint8_t* dest, std::size_t room) override {
        if (fd_ < 0 || lost_ || room == 0) return 0;
        int waiting = 0;
        if (::ioctl(fd_, FIONREAD, &waiting) != 0) {
            if (device_gone(errno)) lost_ = true;
            return 0;
        }
        if (waiting <= 0) {
            // Nothing to read. A hung-up pty already failed FIONREAD above; a zero-timeout
            // poll catches drivers that still answer it after a hang-up, without reading.
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
                lost_ = true;
            return 0;
        }
        std::size_t want = static_cast<std::size_t>(waiting);
        if (want > room) want = room;
        ssize_t got = ::read(fd_, dest, want);
        if (got > 0) return static_cast<std::size_t>(got);
        // A hung-up terminal reads as end of file even though bytes were counted.
        if (got == 0 || device_gone(errno)) lost_ = true;
        return 0;
    }

    void write(const uint8_t* data, std::size_t count) override {
        if (fd_ < 0 || lost_ || count == 0) return;
        if (::write(fd_, data, count) < 0 && device_gone(errno)) lost_ = true;
    }

    void close() override {
        if (fd_ < 0) return;
        // A pseudo-terminal slave kept open elsewhere would otherwise stay exclusive and refuse
        // the next open of this port by an ordinary user.
        ::ioctl(fd_, TIOCNXCL);
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
    bool lost_ = false;
};

}  // namespace

int speed_of_index(int index) {
    switch (index) {
        case 0:
            return 4800;
        case 1:
            return 9600;
        case 2:
            return 19200;
        case 3:
            return 115200;
        default:
            return 0;
    }
}

std::string port_busy_text(int port_number) {
    return "Порт COM" + std::to_string(port_number) + " занят или не существует";
}

std::string no_access_text(const std::string& device) {
    const std::string head = "Нет прав на " + device;
    struct stat st {};
    // Joining the owning group helps only when that group may read and write the device;
    // membership of root's group is not something to ask an operator for.
    if (::stat(device.c_str(), &st) == 0 && st.st_gid != 0 && (st.st_mode & 060) == 060)
        if (const group* g = ::getgrgid(st.st_gid); g && g->gr_name && *g->gr_name)
            return head + ": добавьте пользователя в группу " + g->gr_name;
    return head + ": нужны права на чтение и запись устройства";
}

Result<std::unique_ptr<SerialPort>> open_serial_port(int port_number, const std::string& device,
                                                     int speed_index) {
    const std::string busy = port_busy_text(port_number);
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == EACCES || err == EPERM)
            return Error{no_access_text(device), ErrorKind::Forbidden};
        // One text for both, as the station has always said it; the kind tells them apart.
        const bool missing = err == ENOENT || err == ENXIO || err == ENODEV || err == ENOTDIR;
        return Error{busy, missing ? ErrorKind::NotFound : ErrorKind::Busy};
    }
    // TIOCEXCL keeps other ordinary users out; root passes it, so the flock is the real guard
    // between stations. A non-terminal fails TIOCEXCL and is then refused by tcgetattr below.
    ::ioctl(fd, TIOCEXCL);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Error{busy, ErrorKind::Busy};
    }
    auto port = std::make_unique<TermiosPort>(fd);

    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        int err = errno;
        port->close();
        return Error{line_error(err, "GetCommState"), ErrorKind::Io};
    }
    speed_t baud = baud_of_index(speed_index);
    if (baud == B0) {
        port->close();
        return Error{line_error(EINVAL, "SetCommState"), ErrorKind::BadInput};
    }
    make_raw_8n1(t, baud);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        int err = errno;
        port->close();
        return Error{line_error(err, "SetCommState"), ErrorKind::Io};
    }
    return std::unique_ptr<SerialPort>(std::move(port));
}

}  // namespace kalvor
