// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The decoded traffic log: every frame sent and received, with its time, its bytes in hex and
// what it means (command, instrument, result or error), in a text file that rotates at a size
// limit. `TracingPort` sits between the engine and any port, so the engine is not changed.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "comm/serial_port.h"
#include "model/result.h"

namespace kalvor {

// A text file that, before a line would take it past `max_bytes`, is renamed to "PATH.1"
// (replacing the older one) and started anew: the two files never hold more than twice the
// limit, and the newest lines are always in PATH.
class TraceFile {
  public:
    TraceFile(std::string path, std::size_t max_bytes);
    // Appends one line (a newline is added). Fails when the file cannot be written.
    Status write_line(const std::string& line);
    const std::string& path() const { return path_; }

  private:
    Status open();
    std::string path_;
    std::size_t max_bytes_;
    std::size_t size_ = 0;
    std::ofstream out_;
};

// One decoded piece of traffic: its bytes and what they mean.
struct TraceEntry {
    bool sent = false;  // toward the instruments
    std::vector<uint8_t> bytes;
    std::string meaning;
};

// Cuts the traffic into frames and says what each is. Requests are written one per call; what
// arrives is kept until it makes a whole answer frame, and what is left when the next request
// goes out is reported as a broken or stray piece.
class TraceDecoder {
  public:
    std::vector<TraceEntry> sent(const uint8_t* data, std::size_t n);
    std::vector<TraceEntry> received(const uint8_t* data, std::size_t n);
    // What is still held, as a broken piece (the line went quiet before it was whole).
    std::vector<TraceEntry> flush();

  private:
    void take_frames(std::vector<TraceEntry>& out);
    int instrument_ = 0;         // address of the last request
    uint8_t command_ = 0;        // command of the last request
    int record_ = 0;             // record asked for by the last archive read (0: the count)
    std::vector<uint8_t> held_;  // received bytes that do not make a whole frame yet
    bool heard_ = true;          // a byte came since the last request
};

// "> A1 03 00 80 09 46 | ..." with the time in front: one line of the trace file.
std::string trace_line(const std::string& time, const TraceEntry& e);
// The local time with milliseconds: "2024-03-01 10:05:00.123".
std::string trace_time_now();

// A port that writes its traffic into a trace file. Writing the trace never disturbs the line:
// a trace file that cannot be written is reported once by `trace_error` and then left alone.
class TracingPort final : public SerialPort {
  public:
    TracingPort(std::unique_ptr<SerialPort> inner, std::string path, std::size_t max_bytes);
    ~TracingPort() override;

    bool is_open() const override { return inner_->is_open(); }
    std::size_t read_available(uint8_t* dest, std::size_t room) override;
    void write(const uint8_t* data, std::size_t count) override;
    void close() override;
    bool lost() const override { return inner_->lost(); }
    std::string lost_text() const override { return inner_->lost_text(); }
    bool network() const override { return inner_->network(); }
    int64_t last_arrival_wall_ms() const override { return inner_->last_arrival_wall_ms(); }

    // Why the trace stopped; empty while it is written.
    const std::string& trace_error() const { return error_; }

  private:
    void log(const std::vector<TraceEntry>& entries);
    std::unique_ptr<SerialPort> inner_;
    TraceFile file_;
    TraceDecoder decoder_;
    std::string error_;
};

// Default size limit of a trace file.
constexpr std::size_t kTraceLimitBytes = 1024 * 1024;

}  // namespace kalvor
