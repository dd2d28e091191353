// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Debian's ser2net as the serial device server in front of a pseudo-terminal: started in the
// foreground on a free local port with a raw TCP or an RFC 2217 (telnet) accepter, stopped and
// started again by the tests. Tests skip when the program is not installed.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace e2e {

// The ser2net program, or "" when it is not installed.
inline std::string ser2net_path() {
    for (const char* p : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/sbin/ser2net"})
        if (::access(p, X_OK) == 0) return p;
    return {};
}

// A TCP port nobody listens on now (the kernel's choice for an ephemeral bind).
inline int free_tcp_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// True while some socket listens on the local TCP port (read from /proc, so that checking does
// not open a connection to the server).
inline bool listening(int port) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string slot, local, remote, state;
            f >> slot >> local >> remote >> state;
            if (state == "0A" && local.size() > 5 && local.substr(local.size() - 4) == hex)
                return true;
        }
    }
    return false;
}

class Ser2net {
  public:
    enum class Accepter { Raw, Rfc2217 };

    // `device`: the pty the server opens; `line`: the speed and framing it opens it with.
    Ser2net(Accepter kind, const std::string& device, const std::string& line = "4800n81")
        : kind_(kind), port_(free_tcp_port()) {
        char tmpl[] = "/tmp/kalvor-ser2net-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        std::ofstream cfg(dir_ + "/ser2net.yaml");
        cfg << "connection: &line\n"
            << "  accepter: " << (kind == Accepter::Rfc2217 ? "telnet(rfc2217),tcp," : "tcp,")
            << "127.0.0.1," << port_ << "\n"
            << "  connector: serialdev," << device << "," << line << ",local\n";
    }
    ~Ser2net() {
        stop();
        std::filesystem::remove_all(dir_);
    }

    // Starts the server and waits until it listens; false when it did not come up.
    bool start() {
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string cfg = dir_ + "/ser2net.yaml", log = dir_ + "/ser2net.log";
            std::freopen(log.c_str(), "a", stdout);
            std::freopen(log.c_str(), "a", stderr);
            const std::string prog = ser2net_path();
            ::execl(prog.c_str(), prog.c_str(), "-n", "-d", "-c", cfg.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 1000; ++i) {
            if (listening(port_)) return true;
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Kills the server (as when the device server's process dies) and waits until it is gone.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    int port() const { return port_; }
    // The address a station puts into its port map.
    std::string url() const {
        return std::string(kind_ == Accepter::Rfc2217 ? "rfc2217" : "tcp") +
               "://127.0.0.1:" + std::to_string(port_);
    }
    std::string log() const {
        std::ifstream in(dir_ + "/ser2net.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    Accepter kind_;
    int port_;
    std::string dir_;
    pid_t pid_ = -1;
};

// Why a test that needs ser2net cannot run (scripts/setup installs it).
constexpr const char* kNoSer2net =
    "ser2net is not installed (apt-get install ser2net, or scripts/setup): the network line "
    "tests need a real serial device server";

}  // namespace e2e
