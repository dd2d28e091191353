// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs a simulated far end on a file descriptor (the master of a pseudo-terminal): reads what
// the station sent, feeds it in with the time it arrived, writes out what is due. The loop
// waits at most `step_ms` for input, so answers leave well within one 10 ms slice.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/sim_endpoint.h"

namespace kalvor {

class SimDriver {
  public:
    // Neither the descriptor nor the endpoint is owned; both must outlive the driver.
    SimDriver(int fd, SimEndpoint& end, int step_ms = 1);
    ~SimDriver();
    SimDriver(const SimDriver&) = delete;
    SimDriver& operator=(const SimDriver&) = delete;

    // Serves in a thread of its own until stop().
    void start();
    void stop();
    // Serves on the calling thread until `quit` becomes true.
    void run(const std::atomic<bool>& quit);

    // Runs f with the endpoint to itself: the way to read or change the simulator's state
    // (faults, what was sent) while the driver runs in its thread.
    template <typename F>
    auto locked(F&& f) {
        std::lock_guard<std::mutex> g(mu_);
        return f();
    }

    uint64_t bytes_in() const { return in_; }
    uint64_t bytes_out() const { return out_; }

  private:
    void step();

    int fd_;
    SimEndpoint& end_;
    int step_ms_;
    std::mutex mu_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
    std::vector<uint8_t> unsent_;  // bytes the descriptor did not take yet
    std::atomic<uint64_t> in_{0}, out_{0};
};

}  // namespace kalvor
