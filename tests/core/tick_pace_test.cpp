// SPDX-License-Identifier: GPL-3.0-or-later
// The pace of a loop that steps the engine: on time it keeps the tick's rhythm; held up, it
// takes one step at once and the next a whole tick later, never the missed ticks back to back.
#include "comm/tick_pace.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using kalvor::next_tick;

TEST(TickPace, AHeldUpLoopTakesNoMissedTicks) {
    const std::chrono::steady_clock::time_point t0{};
    struct Case {
        std::chrono::milliseconds now_after_due;  // when the step that was due at t0 ended
        std::chrono::milliseconds next_after_due;
    } cases[] = {
        {0ms, 10ms},     // a step that took no time keeps the rhythm
        {7ms, 10ms},     // a slow step within the tick too
        {10ms, 10ms},    // exactly on the next tick
        {11ms, 21ms},    // just late: one tick after now, not at once
        {700ms, 710ms},  // stopped for 70 ticks: one step now, the next a tick after it
    };
    for (const Case& c : cases)
        EXPECT_EQ(next_tick(t0, t0 + c.now_after_due, 10ms), t0 + c.next_after_due)
            << c.now_after_due.count() << " ms";
}
