// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace kalvor {

int64_t sim_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

SimDriver::SimDriver(int fd, SimEndpoint& end, int step_ms)
    : fd_(fd), end_(end), step_ms_(step_ms < 1 ? 1 : step_ms) {
    // Reads and writes must never block the loop.
    int fl = ::fcntl(fd_, F_GETFL);
    if (fl >= 0 && !(fl & O_NONBLOCK)) ::fcntl(fd_, F_SETFL, fl | O_NONBLOCK);
}

SimDriver::~SimDriver() {
    stop();
}

void SimDriver::start() {
    if (thread_.joinable()) return;
    quit_ = false;
    thread_ = std::thread([this] { run(quit_); });
}

void SimDriver::stop() {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
}

void SimDriver::run(const std::atomic<bool>& quit) {
    while (!quit) {
        pollfd p{fd_, POLLIN, 0};
        // A hang-up or error on the descriptor must not turn this into a busy loop: the wait
        // then happens in the sleep below.
        int r = ::poll(&p, 1, step_ms_);
        if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN))
            ::usleep(static_cast<useconds_t>(step_ms_) * 1000);
        step();
    }
}

void SimDriver::step() {
    uint8_t buf[4096];
    std::lock_guard<std::mutex> g(mu_);
    for (;;) {
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            in_ += static_cast<uint64_t>(n);
            end_.feed(buf, static_cast<std::size_t>(n), sim_now_ms());
            // Bytes of a stream the station just stopped that the terminal did not take yet
            // were never on the line: they go no more than the rest of the stream. (Only a
            // stream outgrows the terminal's queue; every other answer follows a request.)
            if (end_.take_stream_stop()) unsent_.clear();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // nothing waiting (EAGAIN), or the other side is away (EIO)
    }
    std::vector<uint8_t> due = end_.take_output(sim_now_ms());
    unsent_.insert(unsent_.end(), due.begin(), due.end());
    std::size_t done = 0;
    while (done < unsent_.size()) {
        ssize_t w = ::write(fd_, unsent_.data() + done, unsent_.size() - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // the terminal's queue is full; the rest goes next step
        }
    }
    out_ += done;
    unsent_.erase(unsent_.begin(), unsent_.begin() + static_cast<std::ptrdiff_t>(done));
}

}  // namespace kalvor
