// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small seeded generator (splitmix64) for the simulator: the same seed gives the same
// readings, noise and garbled bytes on every machine and library version, so tests can
// reproduce a run exactly.
#include <cstdint>

namespace kalvor {

class SimRng {
  public:
    explicit SimRng(uint64_t seed = 1) : s_(seed) {}
    uint64_t next() {
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // True with probability p.
    bool chance(double p) { return p > 0 && uniform() < p; }
    uint8_t byte() { return static_cast<uint8_t>(next() >> 56); }

  private:
    uint64_t s_;
};

// A fixed mix of several numbers, for values that must not depend on the order of requests
// (archive records are the same whenever they are read).
inline uint64_t sim_hash(uint64_t a, uint64_t b, uint64_t c = 0) {
    SimRng r(a * 0x100000001B3ull ^ (b << 21) ^ (c << 42) ^ c);
    return r.next();
}

}  // namespace kalvor
