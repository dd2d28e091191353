// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Little-endian field sequences of the configuration files: u8, u16, float and length-prefixed
// Windows-1251 texts. The reader never reads past its buffer; once a field does not fit, it
// and every later field come back empty and `failed()` says so.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "model/codec.h"

namespace kalvor {

using Bytes = std::vector<uint8_t>;

class ByteReader {
  public:
    ByteReader(const uint8_t* data, std::size_t size) : p_(data), n_(size) {}
    explicit ByteReader(const Bytes& b) : ByteReader(b.data(), b.size()) {}

    bool failed() const { return failed_; }
    bool at_end() const { return pos_ >= n_; }
    std::size_t pos() const { return pos_; }

    uint8_t u8() {
        uint8_t v = 0;
        raw(&v, 1);
        return v;
    }
    uint16_t u16() {
        uint8_t b[2] = {0, 0};
        raw(b, 2);
        return static_cast<uint16_t>(b[0] | (b[1] << 8));
    }
    float f32() {
        uint8_t b[4] = {0, 0, 0, 0};
        raw(b, 4);
        uint32_t u = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    // A length-prefixed text, converted to UTF-8.
    std::string text() {
        uint16_t len = u16();
        if (failed_ || len > n_ - pos_) {
            failed_ = true;
            pos_ = n_;
            return {};
        }
        std::string_view s(reinterpret_cast<const char*>(p_ + pos_), len);
        pos_ += len;
        return cp1251_to_utf8(s);
    }

  private:
    void raw(uint8_t* out, std::size_t k) {
        if (failed_ || k > n_ - pos_) {
            failed_ = true;
            pos_ = n_;
            return;
        }
        std::memcpy(out, p_ + pos_, k);
        pos_ += k;
    }
    const uint8_t* p_;
    std::size_t n_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

class ByteWriter {
  public:
    void u8(uint8_t v) { b_.push_back(v); }
    void u16(uint16_t v) {
        b_.push_back(static_cast<uint8_t>(v & 0xFF));
        b_.push_back(static_cast<uint8_t>(v >> 8));
    }
    void f32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        for (int i = 0; i < 4; ++i) b_.push_back(static_cast<uint8_t>(u >> (8 * i)));
    }
    // Writes a UTF-8 text as a length-prefixed Windows-1251 text. A text can hold at most
    // 65535 bytes; anything longer is cut there.
    void text(std::string_view utf8) {
        std::string s = utf8_to_cp1251(utf8);
        if (s.size() > 0xFFFF) s.resize(0xFFFF);
        u16(static_cast<uint16_t>(s.size()));
        b_.insert(b_.end(), s.begin(), s.end());
    }
    const Bytes& bytes() const { return b_; }
    Bytes take() { return std::move(b_); }

  private:
    Bytes b_;
};

}  // namespace kalvor
