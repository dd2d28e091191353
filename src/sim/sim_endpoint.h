// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What sits at the far end of the line: bytes from the station go in, bytes to send come out
// when their time has come. Both the instruments and the modem in front of them are this; the
// driver moves bytes between one of them and a file descriptor.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kalvor {

// Milliseconds of a monotonic clock: the time base the driver gives the simulator.
int64_t sim_now_ms();

class SimEndpoint {
  public:
    virtual ~SimEndpoint() = default;
    // Bytes the station sent, received at `now_ms` (a monotonic millisecond count).
    virtual void feed(const uint8_t* data, std::size_t n, int64_t now_ms) = 0;
    // Bytes due to be sent by `now_ms`; later bytes of a slow answer stay queued.
    virtual std::vector<uint8_t> take_output(int64_t now_ms) = 0;
    // True while bytes are queued for later.
    virtual bool output_pending() const = 0;
    // True once after input stopped a stream that was still going out: whatever of it the
    // driver took but has not written yet is not to be sent either, as an instrument sends
    // nothing more of a stream it was told to stop.
    virtual bool take_stream_stop() { return false; }
};

}  // namespace kalvor
