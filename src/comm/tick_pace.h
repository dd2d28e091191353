// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// When a loop that steps the engine on a fixed tick takes its next step.
#include <chrono>

namespace kalvor {

// The time of the step after the one that was due at `due`, seen at `now`. A loop that was
// held up (a stopped process, a starved machine) does not make up the ticks it missed: steps
// run back to back would count silence the line never had, drop the answer being received and
// send requests into an instrument's stream. It takes its next step one tick after `now`.
inline std::chrono::steady_clock::time_point next_tick(std::chrono::steady_clock::time_point due,
                                                       std::chrono::steady_clock::time_point now,
                                                       std::chrono::milliseconds tick) {
    const auto next = due + tick;
    return next < now ? now + tick : next;
}

}  // namespace kalvor
