#pragma once
// How soon the engine may speak again on the line. By default it waits for a full second of
// silence, counted in 100 ms ticks, as every instrument in the field allows. An installation
// whose instruments answer sooner may ask for less (kalvor.ini, [line] quiet_ms): the engine
// then counts silence in milliseconds of a monotonic clock, from the last byte received or
// the end of the last request on the wire, and its front end steps it a few milliseconds
// apart.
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

}  // namespace kalvor
