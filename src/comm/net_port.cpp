// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/net_port.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <deque>
#include <vector>

#include "comm/telnet_codec.h"

namespace kalvor {

namespace {

constexpr const char* kTcpScheme = "tcp://";
constexpr const char* kRfc2217Scheme = "rfc2217://";

bool starts_with(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

std::string no_answer_text(const NetAddress& a) {
    return "Сервер " + a.server() + " не отвечает";
}

// A connection the server dropped, or that the network lost, reads as a hang-up.
bool connection_gone(int err) {
    return err == ECONNRESET || err == EPIPE || err == ETIMEDOUT || err == EHOSTUNREACH ||
           err == ENETUNREACH || err == ENOTCONN || err == EBADF;
}

class NetPort final : public SerialPort {
  public:
    NetPort(int fd, NetAddress address, std::optional<TelnetCodec> telnet)
        : fd_(fd), address_(std::move(address)), telnet_(std::move(telnet)) {
        if (telnet_) queue_raw(telnet_->greeting());
    }
    ~NetPort() override { close(); }
    NetPort(const NetPort&) = delete;
    NetPort& operator=(const NetPort&) = delete;

    bool is_open() const override { return fd_ >= 0; }
    bool lost() const override { return lost_; }
    bool network() const override { return true; }
    std::string lost_text() const override {
        return lost_ ? "Сервер " + address_.server() + " разорвал соединение" : std::string();
    }
    int64_t last_arrival_wall_ms() const override { return returned_stamp_ms_; }

    std::size_t read_available(uint8_t* dest, std::size_t room) override {
        if (fd_ < 0 || room == 0) return 0;
        flush();
        receive();
        std::size_t n = 0;
        while (n < room && !in_.empty()) {
            dest[n++] = in_.front();
            in_.pop_front();
        }
        // The stamp is that of the newest byte received; bytes left over for the next read are
        // no younger than it.
        if (n) returned_stamp_ms_ = stamp_ms_;
        return n;
    }

    void write(const uint8_t* data, std::size_t count) override {
        if (fd_ < 0 || lost_ || count == 0) return;
        if (telnet_) {
            std::vector<uint8_t> out;
            TelnetCodec::encode(data, count, out);
            queue_raw(out);
        } else {
            out_.insert(out_.end(), data, data + count);
        }
        flush();
    }

    void close() override {
        if (fd_ < 0) return;
        ::close(fd_);
        fd_ = -1;
    }

  private:
    void queue_raw(const std::vector<uint8_t>& bytes) {
        out_.insert(out_.end(), bytes.begin(), bytes.end());
    }

    // Sends what the socket takes now; the rest waits for the next read or write.
    void flush() {
        while (!out_.empty() && !lost_) {
            ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                out_.erase(out_.begin(), out_.begin() + n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && connection_gone(errno)) lost_ = true;
            return;
        }
    }

    // Receives what waits on the socket, with the kernel's stamp of the newest segment taken.
    ssize_t receive_stamped(uint8_t* buf, std::size_t size, int64_t& stamp_ms) {
        iovec iov{buf, size};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval))];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd_, &msg, MSG_DONTWAIT);
        if (n <= 0) return n;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMP) continue;
            timeval tv{};
            std::memcpy(&tv, CMSG_DATA(c), sizeof tv);
            stamp_ms = static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
        }
        return n;
    }

    void receive() {
        uint8_t buf[4096];
        while (!lost_) {
            int64_t stamp = 0;
            ssize_t n = receive_stamped(buf, sizeof buf, stamp);
            if (n == 0) {
                lost_ = true;  // the server closed the connection
                return;
            }
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) lost_ = true;
                return;
            }
            if (!telnet_) {
                in_.insert(in_.end(), buf, buf + n);
                stamp_ms_ = stamp;
                continue;
            }
            std::vector<uint8_t> data, reply;
            telnet_->decode(buf, static_cast<std::size_t>(n), data, reply);
            in_.insert(in_.end(), data.begin(), data.end());
            if (!data.empty()) stamp_ms_ = stamp;
            if (!reply.empty()) {
                queue_raw(reply);
                flush();
            }
        }
    }

    int fd_;
    NetAddress address_;
    std::optional<TelnetCodec> telnet_;
    std::deque<uint8_t> in_;    // line data received and not yet read
    std::vector<uint8_t> out_;  // bytes for the server the socket did not take yet
    bool lost_ = false;
    int64_t stamp_ms_ = 0;           // arrival of the newest line byte received (wall clock)
    int64_t returned_stamp_ms_ = 0;  // the same, for the bytes the last read returned
};

// Keepalive probes find a server that vanished without closing (power or cable gone) within
// about 15 s, and unacknowledged data gives up after 10 s, so the port reads as lost instead of
// silent for hours.
void tune_socket(int fd) {
    int on = 1, idle = 5, interval = 2, count = 3;
    unsigned user_timeout_ms = 10000;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms, sizeof user_timeout_ms);
    // Frames are small and the instruments wait for whole requests: send them at once.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Every segment is stamped on arrival: an answer read late (a stopped or starved process)
    // is dated when it came, and one that came after its request was given up is known as late.
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on);
}

// Connects one resolved address, waiting at most until `deadline`; the result is the socket
// or the errno of the failure (ETIMEDOUT when the wait ran out).
int connect_one(const addrinfo* ai, std::chrono::steady_clock::time_point deadline, int& err) {
    int fd =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return fd;
    if (errno != EINPROGRESS) {
        err = errno;
        ::close(fd);
        return -1;
    }
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            err = ETIMEDOUT;
            ::close(fd);
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        int so = 0;
        socklen_t len = sizeof so;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so, &len);
        if (so == 0) return fd;
        err = so;
        ::close(fd);
        return -1;
    }
}

}  // namespace

std::string NetAddress::server() const {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool is_net_device(const std::string& device) {
    return starts_with(device, kTcpScheme) || starts_with(device, kRfc2217Scheme);
}

Result<NetAddress> parse_net_address(const std::string& device) {
    NetAddress a;
    std::string rest;
    if (starts_with(device, kTcpScheme)) {
        a.kind = NetAddress::Kind::Tcp;
        rest = device.substr(std::strlen(kTcpScheme));
    } else if (starts_with(device, kRfc2217Scheme)) {
        a.kind = NetAddress::Kind::Rfc2217;
        rest = device.substr(std::strlen(kRfc2217Scheme));
    } else {
        return Error{
            "«" + device + "» не сетевой порт: ждётся tcp://УЗЕЛ:ПОРТ или rfc2217://УЗЕЛ:ПОРТ",
            ErrorKind::BadInput};
    }
    const Error bad{"Неверный сетевой порт «" + device + "»: ждётся " +
                        (a.kind == NetAddress::Kind::Tcp ? "tcp" : "rfc2217") +
                        "://УЗЕЛ:ПОРТ, порт от 1 до 65535",
                    ErrorKind::BadInput};
    std::string port_text;
    if (!rest.empty() && rest[0] == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return bad;
        a.host = rest.substr(1, close - 1);
        port_text = rest.substr(close + 2);
    } else {
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string::npos) return bad;
        a.host = rest.substr(0, colon);
        port_text = rest.substr(colon + 1);
        if (a.host.find(':') != std::string::npos) return bad;
    }
    if (a.host.empty() || a.host.find_first_of("/ \t") != std::string::npos) return bad;
    const char* end = port_text.data() + port_text.size();
    auto [p, ec] = std::from_chars(port_text.data(), end, a.port);
    if (port_text.empty() || ec != std::errc() || p != end || a.port < 1 || a.port > 65535)
        return bad;
    return a;
}

Result<std::unique_ptr<SerialPort>> open_net_port(const NetAddress& address, int speed_index,
                                                  int connect_timeout_ms) {
    const int baud = speed_of_index(speed_index);
    if (baud == 0)
        return Error{"Неверная скорость линии для порта " + address.server(), ErrorKind::BadInput};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(address.port);
    if (::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        return Error{"Сервер " + address.host + " не найден", ErrorKind::NotFound};
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(connect_timeout_ms);
    int fd = -1, err = ETIMEDOUT;
    for (const addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next)
        fd = connect_one(ai, deadline, err);
    ::freeaddrinfo(found);
    if (fd < 0) {
        if (err == ECONNREFUSED)
            return Error{"Сервер " + address.server() + " отказал в соединении",
                         ErrorKind::Refused};
        return Error{no_answer_text(address), ErrorKind::NoAnswer};
    }
    tune_socket(fd);
    std::optional<TelnetCodec> telnet;
    if (address.kind == NetAddress::Kind::Rfc2217) telnet.emplace(baud);
    return std::unique_ptr<SerialPort>(std::make_unique<NetPort>(fd, address, std::move(telnet)));
}

}  // namespace kalvor
