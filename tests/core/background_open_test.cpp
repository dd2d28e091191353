// SPDX-License-Identifier: GPL-3.0-or-later
// A port opened on a worker thread: the outcome arrives once, and a request given up before
// the worker finished never calls back and leaves no connection open. Real local sockets.
#include "comm/background_open.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>

#include "comm/net_port.h"

namespace kalvor {
namespace {

// A listening local TCP socket; `port` 0 binds a free port.
struct Listener {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = 0;
    Listener() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 4);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
    std::string url() const { return "tcp://127.0.0.1:" + std::to_string(port); }
};

TEST(BackgroundOpen, DeliversTheOutcomeOnceWithTheStationsMessages) {
    Listener up;
    int down_port = 0;
    {
        Listener gone;  // closed again: nobody listens there
        down_port = gone.port;
    }
    const struct {
        std::string device;
        bool ok;
        std::string error;
        ErrorKind kind = ErrorKind::Io;
    } cases[] = {
        {up.url(), true, ""},
        {"tcp://127.0.0.1:" + std::to_string(down_port), false,
         "Сервер 127.0.0.1:" + std::to_string(down_port) + " отказал в соединении",
         ErrorKind::Refused},
        // a malformed address: the parser's message
        {"tcp://127.0.0.1", false, "", ErrorKind::BadInput},
        {"", false, port_busy_text(1), ErrorKind::NotFound},  // no device in the port map
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        InstallSettings install;
        install.com[1] = c.device;
        std::promise<void> told;
        std::atomic<int> calls{0};
        auto req = BackgroundOpen::start(install, 1, 0, [&] {
            ++calls;
            told.set_value();
        });
        ASSERT_EQ(told.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
        auto r = req->take();
        ASSERT_TRUE(r.has_value());
        ASSERT_EQ(r->ok(), c.ok) << (r->ok() ? "" : r->error());
        // The kind crosses the worker thread with the text.
        if (!c.ok) {
            EXPECT_EQ(r->error_kind(), c.kind) << kind_name(r->error_kind());
        }
        if (c.ok) {
            EXPECT_TRUE((**r)->is_open());
        } else if (!c.error.empty()) {
            EXPECT_EQ(r->error(), c.error);
        } else {
            EXPECT_NE(r->error().find(c.device), std::string::npos) << r->error();
        }
        EXPECT_FALSE(req->take().has_value());  // taken once
        EXPECT_EQ(calls.load(), 1);
    }
}

TEST(BackgroundOpen, ARequestGivenUpHangsUpAndNeverCallsBack) {
    Listener server;
    const auto address = parse_net_address(server.url());
    ASSERT_TRUE(address.ok());
    std::promise<void> gate;
    std::shared_future<void> opened_may_go = gate.get_future().share();
    std::atomic<int> calls{0};
    auto req = BackgroundOpen::start(
        [&, opened_may_go, a = *address] {
            opened_may_go.wait();
            return open_net_port(a, 0);
        },
        [&] { ++calls; });
    req->cancel();
    gate.set_value();
    req.reset();  // the caller forgets it; the worker still holds the request

    // The worker connects, finds the request given up and closes its connection.
    pollfd p{server.fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 20000), 1);
    const int c = ::accept(server.fd, nullptr, nullptr);
    ASSERT_GE(c, 0);
    pollfd q{c, POLLIN, 0};
    ASSERT_EQ(::poll(&q, 1, 20000), 1);
    char byte = 0;
    EXPECT_EQ(::read(c, &byte, 1), 0);
    ::close(c);
    EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace kalvor
