// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_modem.h"

#include <cctype>

namespace kalvor {

namespace {

// The cut is silent: bytes past this length are dropped, but a carriage return still ends the
// line, so the command runs on its first 256 characters.
constexpr std::size_t kMaxCommand = 256;  // longer command lines are cut, as a modem's buffer

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Only spaces are stripped, not tabs; an empty or all-space string gives an empty result, e.g. "
// ATH  " becomes "ATH".
std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Keeps decimal digits only, so a dialled "8-495 12" and an option "849512" compare equal when the
// dial is matched.
std::string digits(const std::string& s) {
    std::string d;
    for (char c : s)
        if (std::isdigit(static_cast<unsigned char>(c))) d += c;
    return d;
}

}  // namespace

SimModem::SimModem(SimEndpoint& line, SimModemOptions o)
    : line_(line), opt_(std::move(o)), echo_(opt_.echo) {}

// Each reply is queued byte by byte with its release time; take_output hands a byte out only once
// now reaches that time, so "OK" queues six bytes stamped at_ms.
void SimModem::reply(const std::string& text, int64_t at_ms) {
    for (char c : "\r\n" + text + "\r\n") out_.emplace_back(at_ms, static_cast<uint8_t>(c));
}

void SimModem::feed(const uint8_t* data, std::size_t n, int64_t now_ms) {
    switch (state_) {
        case State::Command:
            // Bytes go one by one, so a carriage return in the middle of a buffer runs its command
            // before the following bytes are seen.
            for (std::size_t i = 0; i < n; ++i) command_byte(data[i], now_ms);
            break;
        case State::Dialling:
            // Any character while dialling aborts the call, as on a real modem.
            if (n > 0) {
                state_ = State::Command;
                reply("NO CARRIER", now_ms);
            }
            break;
        case State::Data:
            data_bytes(data, n, now_ms);
            break;
    }
}

void SimModem::command_byte(uint8_t b, int64_t now_ms) {
    // Echo comes before interpretation, so carriage returns, line feeds and backspaces are echoed
    // as well.
    if (echo_) out_.emplace_back(now_ms, b);
    if (b == '\r') {
        // The buffer is cleared before the command runs; a blank line gets no reply at all.
        std::string line = trim(cmd_);
        cmd_.clear();
        if (!line.empty()) run_command(line, now_ms);
    } else if (b == '\n') {
        // The line feed after a carriage return ends nothing more.
    } else if (b == 8) {
        // Backspace on an empty buffer does nothing.
        if (!cmd_.empty()) cmd_.pop_back();
    } else if (cmd_.size() < kMaxCommand) {
        cmd_ += static_cast<char>(b);
    }
}

// Case-insensitive: "xxatd123" keeps "atd123" in commands_ as sent, while dispatch uses the
// upper-case "D123" after "AT".
void SimModem::run_command(const std::string& text, int64_t now_ms) {
    // A command starts at "AT"; whatever came before it is noise that a modem skips.
    const std::size_t at = upper(text).find("AT");
    if (at == std::string::npos) return;
    const std::string line = text.substr(at);
    const std::string up = upper(line);
    commands_.push_back(line);
    // Dispatch is on the first letter after "AT": D, H and O return early with their own result,
    // and anything else ends in "OK".
    const std::string rest = trim(up.substr(2));
    if (!rest.empty() && rest[0] == 'D') {
        if (call_up_) {
            reply("ERROR", now_ms);
            return;
        }
        std::size_t p = 1;
        if (p < rest.size() && (rest[p] == 'T' || rest[p] == 'P')) ++p;
        // The number is cut from the original-case line with the tail length of rest: for "ATDT
        // 8-495", rest is "DT 8-495" (8), p is 2, so the last 6 characters " 8-495" trim to
        // "8-495".
        dialled_ = trim(line.substr(line.size() - (rest.size() - p)));
        const bool answers = opt_.phone.empty() || digits(dialled_) == digits(opt_.phone);
        // A dial_fault set from outside wins over the number match; with no fault, a number that
        // does not match gives NoCarrier.
        dial_result_ = dial_fault != SimDialFault::None ? dial_fault
                       : answers                        ? SimDialFault::None
                                                        : SimDialFault::NoCarrier;
        // No reply yet: the result comes from take_output once now reaches dial_done_ms_.
        state_ = State::Dialling;
        dial_done_ms_ = now_ms + opt_.connect_ms;
        return;
    }
    if (!rest.empty() && rest[0] == 'H') {
        call_up_ = false;
        reply("OK", now_ms);
        return;
    }
    if (!rest.empty() && rest[0] == 'O') {
        if (!call_up_) {
            reply("NO CARRIER", now_ms);
            return;
        }
        reply("CONNECT " + std::to_string(opt_.speed), now_ms);
        state_ = State::Data;
        // Escape tracking restarts here, so the guard silence before a new "+++" counts from this
        // moment.
        last_data_ms_ = now_ms;
        pluses_ = 0;
        return;
    }
    // Z restores the default echo first, so "ATZE1" ends with echo on; E0 and E1 are found
    // anywhere in the rest.
    if (!rest.empty() && rest[0] == 'Z') echo_ = opt_.echo;
    if (rest.find("E0") != std::string::npos) echo_ = false;
    if (rest.find("E1") != std::string::npos) echo_ = true;
    reply("OK", now_ms);
}

// It is called with the scheduled end time, so the result text is stamped then, not at the later
// poll.
void SimModem::finish_dial(int64_t now_ms) {
    switch (dial_result_) {
        case SimDialFault::None:
            call_up_ = true;
            state_ = State::Data;
            last_data_ms_ = now_ms;
            pluses_ = 0;
            reply("CONNECT " + std::to_string(opt_.speed), now_ms);
            return;
        case SimDialFault::Busy:
            reply("BUSY", now_ms);
            break;
        case SimDialFault::NoCarrier:
            reply("NO CARRIER", now_ms);
            break;
        case SimDialFault::NoAnswer:
            reply("NO ANSWER", now_ms);
            break;
    }
    // Every failed dial returns to command state with no call up.
    state_ = State::Command;
}

// "+++" counts as an escape only with a guard time of silence before the first '+', the three
// '+' close together, and (checked in take_output) a guard time of silence after them. The
// '+' bytes still travel to the instruments, which ignore them.
void SimModem::data_bytes(const uint8_t* data, std::size_t n, int64_t now_ms) {
    // With guard_ms 1000 and the last data at 0, "+++" arriving at 1500 counts 1 (1500 ≥ 1000),
    // then 2 and 3 (gaps under 1000); a fourth '+' or any other byte resets the count to 0.
    for (std::size_t i = 0; i < n; ++i) {
        if (data[i] == '+') {
            if (pluses_ == 0)
                pluses_ = now_ms - last_data_ms_ >= opt_.guard_ms ? 1 : 0;
            else if (pluses_ < 3 && now_ms - last_plus_ms_ < opt_.guard_ms)
                ++pluses_;
            else
                pluses_ = 0;
            last_plus_ms_ = now_ms;
        } else {
            pluses_ = 0;
        }
        // Every byte, '+' included, restarts the silence measured before a first '+'.
        last_data_ms_ = now_ms;
    }
    line_.feed(data, n, now_ms);
}

std::vector<uint8_t> SimModem::take_output(int64_t now_ms) {
    // The timed state changes happen only here, so the caller must keep polling for a dial or an
    // escape to complete.
    if (state_ == State::Dialling && now_ms >= dial_done_ms_) finish_dial(dial_done_ms_);
    if (state_ == State::Data && pluses_ == 3 && now_ms - last_plus_ms_ >= opt_.guard_ms) {
        pluses_ = 0;
        state_ = State::Command;
        // The OK is stamped at the end of the guard time, not at the time of the poll.
        reply("OK", last_plus_ms_ + opt_.guard_ms);
    }
    std::vector<uint8_t> out;
    // Bytes leave in queue order; a byte stamped later holds back everything queued after it.
    while (!out_.empty() && out_.front().first <= now_ms) {
        out.push_back(out_.front().second);
        out_.pop_front();
    }
    // The instruments reach the station only while a call is in data state; what they send
    // otherwise is lost.
    std::vector<uint8_t> from_line = line_.take_output(now_ms);
    // Instrument output is always drained from the line, so nothing sent outside data state
    // arrives later.
    if (state_ == State::Data) out.insert(out.end(), from_line.begin(), from_line.end());
    return out;
}

bool SimModem::output_pending() const {
    // Dialling or a complete "+++" count as pending so that the caller keeps polling take_output,
    // which alone moves these states on.
    return !out_.empty() || line_.output_pending() || state_ == State::Dialling ||
           (state_ == State::Data && pluses_ == 3);
}

}  // namespace kalvor
