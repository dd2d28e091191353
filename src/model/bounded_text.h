// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A text field of fixed maximum width. Whatever is stored keeps only its first W characters,
// silently, as the instruments' and files' fixed records do.
#include <cstddef>
#include <string>
#include <string_view>

#include "model/codec.h"

namespace kalvor {

template <std::size_t W>
class BText {
  public:
    static constexpr std::size_t width = W;

    BText() = default;
    BText(std::string_view s) : s_(utf8_left(s, W)) {}
    BText(const char* s) : BText(std::string_view(s)) {}
    BText& operator=(std::string_view s) {
        s_ = utf8_left(s, W);
        return *this;
    }
    BText& operator=(const char* s) { return *this = std::string_view(s); }
    BText& operator=(const std::string& s) { return *this = std::string_view(s); }

    const std::string& str() const { return s_; }
    operator const std::string&() const { return s_; }
    bool empty() const { return s_.empty(); }
    void clear() { s_.clear(); }
    bool operator==(const BText& o) const { return s_ == o.s_; }
    bool operator==(std::string_view o) const { return s_ == o; }
    bool operator==(const char* o) const { return s_ == o; }

  private:
    std::string s_;
};

}  // namespace kalvor
