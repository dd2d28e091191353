// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers shared by the core tests: a scratch folder on disk and an independent little-endian
// byte builder used to write fixtures straight from the files' byte layouts.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testutil {

class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/kalvor-test-XXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

inline std::vector<uint8_t> slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void spit(const std::string& path, const std::vector<uint8_t>& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Builds bytes field by field. Texts are given as raw Windows-1251 bytes (write Cyrillic with
// \x escapes), so the fixture does not go through the code under test.
struct Raw {
    std::vector<uint8_t> b;
    Raw& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Raw& u16(uint16_t v) {
        b.push_back(v & 0xFF);
        b.push_back(v >> 8);
        return *this;
    }
    Raw& f32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        for (int i = 0; i < 4; ++i) b.push_back((u >> (8 * i)) & 0xFF);
        return *this;
    }
    Raw& text(const std::string& cp1251) {
        u16(static_cast<uint16_t>(cp1251.size()));
        b.insert(b.end(), cp1251.begin(), cp1251.end());
        return *this;
    }
};

inline uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

}  // namespace testutil
