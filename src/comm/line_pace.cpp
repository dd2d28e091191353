// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/line_pace.h"

#include <algorithm>
#include <chrono>

namespace kalvor {

int64_t monotonic_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t wall_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Rounds up. 20 bytes at 9600 baud is 200000 / 9600 = 20.83, giving 21 ms.
int64_t line_ms(std::size_t bytes, int baud) {
    if (baud <= 0) return 0;
    const int64_t bits = static_cast<int64_t>(bytes) * 10 * 1000;
    return (bits + baud - 1) / baud;
}

int partial_drop_ms(int baud) {
    // At 9600 baud 20 byte times are 21 ms, so the floor of 30 wins. At 1200 baud they are 167 ms.
    return static_cast<int>(std::max<int64_t>(30, line_ms(20, baud)));
}

PaceDue pace_due(const LinePace& p, int64_t silence_ms) {
    PaceDue d;
    d.drop_partial = silence_ms >= partial_drop_ms(p.baud);
    // As the tick engine's 0.3 s, but never later than the next request.
    d.drop_awaited = silence_ms >= std::min(300, p.quiet_ms);
    d.send = silence_ms >= p.quiet_ms;
    // At least the full default second, even when the configured quiet time is shorter.
    d.move_on = silence_ms >= std::max(p.quiet_ms, kQuietDefaultMs);
    return d;
}

int32_t quiet_tenths(const LinePace& p, int64_t silence_ms) {
    if (silence_ms <= 0 || p.quiet_ms <= 0) return 0;
    // Quiet time 100 ms and 250 ms of silence give 25 tenths. The cap keeps a long silence within
    // int32_t.
    return static_cast<int32_t>(std::min<int64_t>(silence_ms * 10 / p.quiet_ms, 1000000));
}

int pace_step_ms(int quiet_ms) {
    // Quiet 1000 ms gives 10 ms, 20 ms gives 2 ms, and anything below 10 ms gives 1 ms.
    return std::clamp(quiet_ms / 10, 1, 10);
}

int NetTiming::answer_gap_ms(int baud) const {
    // A seen chunk gap of 60 ms gives 2·60 + 10 = 130 ms. A gap of 40 gives 90, so the floor of
    // 100 applies unless the byte-time drop is longer.
    return static_cast<int>(std::max<int64_t>({partial_drop_ms(baud), kFloorMs, 2 * gap_ + 10}));
}

int NetTiming::answer_wait_ms() const {
    // A seen reply delay of 200 ms gives 420 ms; with none seen, the floor of 100 ms applies.
    return static_cast<int>(std::max<int64_t>(kFloorMs, 2 * delay_ + 20));
}

}  // namespace kalvor
