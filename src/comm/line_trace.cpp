// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/line_trace.h"

#include <sys/time.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "comm/command_table.h"
#include "comm/engine_events.h"
#include "comm/frame.h"
#include "comm/instrument_cmds.h"

namespace kalvor {

namespace {

// The command's name without the status line's leading dash.
std::string command_name(uint8_t cmd) {
    // The name comes from request_text; the hex code is appended so unnamed commands stay
    // identifiable.
    std::string t = request_text(cmd);
    if (!t.empty() && t[0] == '-') t.erase(0, 1);
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", cmd);
    return t + " (" + hex + ")";
}

std::string number(float v) {
    char buf[32];
    // Shortest text that reads back as the same float; "?" if the buffer is too small.
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, p) : "?";
}

}  // namespace

// ---- TraceFile ----

TraceFile::TraceFile(std::string path, std::size_t max_bytes)
    : path_(std::move(path)), max_bytes_(max_bytes) {}

Status TraceFile::open() {
    std::error_code ec;
    // Appending continues an existing file, so its size counts toward rotation. A missing file
    // counts as 0.
    const auto size = std::filesystem::file_size(path_, ec);
    size_ = ec ? 0 : static_cast<std::size_t>(size);
    out_.open(path_, std::ios::binary | std::ios::app);
    if (!out_) return Error{"Файл трассировки " + path_ + " не открывается для записи"};
    return {};
}

Status TraceFile::write_line(const std::string& line) {
    if (!out_.is_open())
        if (auto st = open(); !st) return st;
    const std::size_t n = line.size() + 1;
    // Rotates only a non-empty file, so a single line longer than max_bytes_ is still written, to
    // a fresh file.
    if (size_ > 0 && size_ + n > max_bytes_) {
        out_.close();
        std::error_code ec;
        // The current file becomes the ".1" file, replacing any earlier one. open() then starts an
        // empty file and resets size_ to 0.
        std::filesystem::rename(path_, path_ + ".1", ec);
        if (ec) return Error{"Файл трассировки " + path_ + " не переименован: " + ec.message()};
        if (auto st = open(); !st) return st;
    }
    out_ << line << '\n';
    // Flushed per line, so the trace on disk is complete up to the last call.
    out_.flush();
    if (!out_) return Error{"Файл трассировки " + path_ + " не записан"};
    size_ += n;
    return {};
}

// ---- TraceDecoder ----

std::vector<TraceEntry> TraceDecoder::sent(const uint8_t* data, std::size_t n) {
    // What was left of the previous answer is reported before the new request.
    std::vector<TraceEntry> out = flush();
    // The last request met silence: said apart from a damaged or broken answer.
    if (command_ && !heard_)
        out.push_back({false, {}, "нет ответа (прибор " + std::to_string(instrument_) + ")"});
    heard_ = false;
    TraceEntry e{true, {data, data + n}, {}};
    // 0xA0 + address, length (2 bytes), command, payload, CRC-8.
    if (n >= 5 && data[0] > 0xA0 && data[0] <= 0xAF && crc8(data, n - 1) == data[n - 1]) {
        instrument_ = data[0] - 0xA0;
        command_ = data[3];
        record_ = 0;
        // The record number follows the command; 0 means the request asks for the record count.
        if (command_ == kCmdArchiveRead && n >= 7) record_ = get_u16(data + 4);
        e.meaning = "запрос, прибор " + std::to_string(instrument_) + ": " + command_name(command_);
        if (command_ == kCmdArchiveRead)
            e.meaning += record_ ? ", запись " + std::to_string(record_) : ", число записей";
    } else {
        instrument_ = 0;
        command_ = 0;
        e.meaning = "не кадр запроса";
        // Only printable ASCII, CR or LF is treated as modem text. An empty write is never text.
        bool text = n > 0;
        for (std::size_t i = 0; i < n; ++i)
            text =
                text && (data[i] == '\r' || data[i] == '\n' || (data[i] >= 0x20 && data[i] < 0x7F));
        if (text) e.meaning = "модему: " + std::string(data, data + n);
    }
    out.push_back(std::move(e));
    return out;
}

std::vector<TraceEntry> TraceDecoder::received(const uint8_t* data, std::size_t n) {
    if (n) heard_ = true;
    held_.insert(held_.end(), data, data + n);
    std::vector<TraceEntry> out;
    take_frames(out);
    return out;
}

void TraceDecoder::take_frames(std::vector<TraceEntry>& out) {
    // An archive stream carries bare records, not frames: it is reported as it goes at the end.
    if (command_ == kCmdArchiveRead && record_ != 0) return;
    for (;;) {
        const FrameCheck f = frchk(held_.data(), held_.size());
        if (f.status == FrameStatus::Incomplete) {
            // With no complete frame yet, bytes before the first 0xAA are cut off as stray only
            // when a 0xAA does follow. Otherwise everything waits for more bytes.
            if (f.start > 0 || (held_.size() > 0 && held_[0] != 0xAA)) {
                // Bytes before a frame start: stray, or the tail of something broken.
                std::size_t stray = 0;
                while (stray < held_.size() && held_[stray] != 0xAA) ++stray;
                if (stray > 0 && stray < held_.size()) {
                    out.push_back({false,
                                   {held_.begin(), held_.begin() + stray},
                                   "лишние байты перед кадром"});
                    held_.erase(held_.begin(), held_.begin() + stray);
                    continue;
                }
            }
            return;
        }
        if (f.start > 0) {
            out.push_back(
                {false, {held_.begin(), held_.begin() + f.start}, "лишние байты перед кадром"});
            held_.erase(held_.begin(), held_.begin() + f.start);
            continue;
        }
        // Payload length plus the 7 bytes of frame overhead.
        const std::size_t len = static_cast<std::size_t>(f.length) + 7;
        TraceEntry e{false, {held_.begin(), held_.begin() + len}, {}};
        const std::string who = instrument_ ? "прибор " + std::to_string(instrument_) : "прибор ?";
        if (f.status == FrameStatus::Bad) {
            e.meaning = "ответ повреждён (" + who + "): контрольная сумма не сходится";
        } else {
            e.meaning = "ответ, " + who + ": " + command_name(f.command);
            // A valid frame of a command other than the one requested.
            if (command_ && f.command != command_)
                e.meaning += ", ошибка: ждали " + command_name(command_);
            else if (command_props(f.command).acknowledged && f.length >= 1)
                e.meaning +=
                    f.data[0] == 0 ? ", выполнено" : ", отказ, код " + std::to_string(f.data[0]);
            else if (f.command == kCmdPoll && f.length >= 1) {
                e.meaning += ", состояние " + std::to_string(f.data[0]) + ", значения";
                // Each value takes 4 bytes after the status byte; a trailing remainder under 4
                // bytes is not shown.
                for (std::size_t k = 1; k + 4 <= f.length; k += 4)
                    e.meaning += " " + number(get_f32(f.data + k));
            } else if (f.command == kCmdArchiveRead && f.length >= 2) {
                e.meaning += ", записей " + std::to_string(get_u16(f.data));
            } else {
                e.meaning += ", данных " + std::to_string(f.length) + " байт";
            }
        }
        out.push_back(std::move(e));
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(len));
    }
}

std::vector<TraceEntry> TraceDecoder::flush() {
    std::vector<TraceEntry> out;
    if (held_.empty()) return out;
    const std::string who = instrument_ ? "прибор " + std::to_string(instrument_) : "прибор ?";
    std::string meaning;
    // An archive stream is shown as one entry of its size. A held 0xAA start is an answer cut
    // short. Anything else is stray.
    if (command_ == kCmdArchiveRead && record_ != 0)
        meaning = "записи архива (" + who + "), " + std::to_string(held_.size()) + " байт";
    else if (held_[0] == 0xAA)
        meaning = "ответ оборван (" + who + ")";
    else
        meaning = "лишние байты вне кадра";
    out.push_back({false, held_, meaning});
    held_.clear();
    return out;
}

// ---- lines ----

std::string trace_line(const std::string& time, const TraceEntry& e) {
    static const char* kHex = "0123456789ABCDEF";
    // ">" marks bytes sent, "<" bytes received.
    std::string s = time + (e.sent ? " > " : " < ");
    for (std::size_t i = 0; i < e.bytes.size(); ++i) {
        if (i) s += ' ';
        s += kHex[e.bytes[i] >> 4];
        s += kHex[e.bytes[i] & 15];
    }
    return s + " | " + e.meaning;
}

std::string trace_time_now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    // The milliseconds within the second, which time_t drops.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms));
    return buf;
}

// ---- TracingPort ----

TracingPort::TracingPort(std::unique_ptr<SerialPort> inner, std::string path, std::size_t max_bytes)
    : inner_(std::move(inner)), file_(std::move(path), max_bytes) {}

TracingPort::~TracingPort() {
    close();
}

void TracingPort::log(const std::vector<TraceEntry>& entries) {
    // After the first write error nothing more is written. The decoder still advances, and the
    // error stays in error_.
    if (!error_.empty() || entries.empty()) return;
    const std::string time = trace_time_now();
    for (const TraceEntry& e : entries)
        if (auto st = file_.write_line(trace_line(time, e)); !st) {
            error_ = st.error();
            return;
        }
}

std::size_t TracingPort::read_available(uint8_t* dest, std::size_t room) {
    const std::size_t n = inner_->read_available(dest, room);
    // The decoder sees exactly the bytes handed to the caller.
    if (n) log(decoder_.received(dest, n));
    return n;
}

void TracingPort::write(const uint8_t* data, std::size_t count) {
    // The request is logged before it goes out, so it precedes any answer bytes in the file.
    log(decoder_.sent(data, count));
    inner_->write(data, count);
}

void TracingPort::close() {
    // Reports the bytes still held, but only while the port is open.
    if (inner_->is_open()) log(decoder_.flush());
    inner_->close();
}

}  // namespace kalvor
