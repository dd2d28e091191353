// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How soon the engine may speak again on the line. By default it waits for a full second of
// silence, counted in 100 ms ticks, as every instrument in the field allows. An installation
// whose instruments answer sooner may ask for less (kalvor.ini, [line] quiet_ms): the engine
// then counts silence in milliseconds of a monotonic clock, from the last byte received or
// the end of the last request on the wire, and its front end steps it a few milliseconds
// apart.
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kalvor {

constexpr int kQuietDefaultMs = 1000;  // the second of silence of the 100 ms tick
constexpr int kQuietMinMs = 20;

struct LinePace {
    int quiet_ms = kQuietDefaultMs;  // silence before the next request
    int baud = 0;                    // line speed; 0 when unknown
    // Silence is counted in milliseconds, not in ticks.
    bool paced() const { return quiet_ms < kQuietDefaultMs; }
};

// Milliseconds of the steady clock: the time base of a paced line and of refresh periods.
int64_t monotonic_ms();
// Milliseconds of the wall clock since the epoch: the time a reading is of.
int64_t wall_ms();

// Milliseconds the line takes to carry `bytes` at `baud` (10 bits a byte), rounded up; 0 when
// the speed is unknown.
int64_t line_ms(std::size_t bytes, int baud);

// Silence after which a partial answer is thrown away: 30 ms or 20 byte times, whichever is
// longer.
int partial_drop_ms(int baud);

// What `silence_ms` of quiet allows a paced engine.
struct PaceDue {
    bool drop_partial = false;  // the bytes held can no longer become an answer
    bool drop_awaited = false;  // answers dropped when quiet (clock, code D ...) are given up
    bool send = false;          // the next request may go out
    // Since a request that met silence: any request but the same poll again may go out, after
    // the full second. An answer that a loaded computer hands over late then comes while its
    // own poll is awaited (or is dropped with the line), never taken for another instrument's.
    bool move_on = false;
    bool operator==(const PaceDue&) const = default;
};
PaceDue pace_due(const LinePace& p, int64_t silence_ms);

// The engine's quiet counter for `silence_ms`: tenths of the quiet time, so that what the tick
// engine counts as ticks (above 10: a quiet second) keeps its share of the quiet time here.
int32_t quiet_tenths(const LinePace& p, int64_t silence_ms);

// How far apart a front end steps a paced engine: a tenth of the quiet time, 1 to 10 ms.
int pace_step_ms(int quiet_ms);

// What a network line (a serial device server over TCP or RFC 2217, or a modem) shows of its
// timing. Such a line does not hand over the bytes at the instrument's byte time: the server
// reads its serial port in chunks and sends each on, so an answer comes in pieces some tens of
// milliseconds apart, and its first byte some time after the request. The engine watches both
// and sets from them the silence that ends an answer and the wait before a request is taken as
// unanswered.
class NetTiming {
  public:
    // Gaps inside an answer, and delays from a request's end to its first byte, longer than
    // this are silence, not the network's chunking.
    static constexpr int64_t kLongest = 1000;
    // Until the line has shown its chunking, an answer is ended by this much silence.
    static constexpr int kFloorMs = 100;

    // A silence of `ms` between two pieces of one answer.
    void chunk_gap(int64_t ms) { gap_ = seen(gap_, ms); }
    // `ms` from a request's last byte to the first byte of its answer.
    void reply_delay(int64_t ms) { delay_ = seen(delay_, ms); }

    // The silence after which a partial answer can no longer be completed.
    int answer_gap_ms(int baud) const;
    // The silence after a request before it is taken as unanswered.
    int answer_wait_ms() const;

  private:
    // The longest recent value: a longer one is taken at once, shorter ones wear it down by
    // an eighth each.
    static int64_t seen(int64_t kept, int64_t ms) {
        if (ms < 0 || ms > kLongest) return kept;
        return std::max(ms, kept - kept / 8);
    }
    int64_t gap_ = 0, delay_ = 0;
};

}  // namespace kalvor
