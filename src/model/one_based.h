// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fixed arrays numbered as the domain numbers them: slots 1..15, sensors 1..8, parameters
// 1..30. Index 0 does not exist for callers; an index outside 1..N is a programming error and
// stops the program rather than touching a neighbouring record.
#include <array>
#include <cstddef>
#include <cstdlib>

namespace kalvor {

template <typename T, std::size_t N>
class OneBased {
  public:
    static constexpr std::size_t size() { return N; }
    T& operator[](std::size_t i) { return a_[check(i) - 1]; }
    const T& operator[](std::size_t i) const { return a_[check(i) - 1]; }
    auto begin() { return a_.begin(); }
    auto end() { return a_.end(); }
    auto begin() const { return a_.begin(); }
    auto end() const { return a_.end(); }
    bool operator==(const OneBased&) const = default;

  private:
    static std::size_t check(std::size_t i) {
        if (i < 1 || i > N) std::abort();
        return i;
    }
    std::array<T, N> a_{};
};

}  // namespace kalvor
