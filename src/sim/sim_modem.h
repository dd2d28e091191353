// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A Hayes modem in front of the simulated line. In command state it answers AT commands with
// verbose result texts framed by CR LF ("\r\nOK\r\n"); a dial of the object's number connects
// ("\r\nCONNECT 9600\r\n") and from then on bytes pass both ways between the station and the
// instruments. "+++" framed by a second of silence on each side returns to command state with
// "OK"; "ATH" hangs up.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/sim_endpoint.h"

namespace kalvor {

struct SimModemOptions {
    std::string phone;    // the number that answers; empty: any number answers
    int speed = 9600;     // shown in the CONNECT text
    bool echo = false;    // echo command-state characters (ATE1 / ATE0 switch it)
    int connect_ms = 0;   // from the end of the dial command to CONNECT
    int guard_ms = 1000;  // silence needed before and after "+++"
};

// What a dial runs into instead of a connection.
enum class SimDialFault { None, Busy, NoCarrier, NoAnswer };

class SimModem : public SimEndpoint {
  public:
    enum class State { Command, Dialling, Data };

    SimModem(SimEndpoint& line, SimModemOptions o = {});

    SimDialFault dial_fault = SimDialFault::None;

    State state() const { return state_; }
    bool call_up() const { return call_up_; }
    // Command lines received in command state (without their CR), oldest first.
    const std::vector<std::string>& commands() const { return commands_; }
    // The number of the last dial, as sent.
    const std::string& dialled() const { return dialled_; }
    const SimModemOptions& options() const { return opt_; }

    void feed(const uint8_t* data, std::size_t n, int64_t now_ms) override;
    bool take_stream_stop() override { return line_.take_stream_stop(); }
    std::vector<uint8_t> take_output(int64_t now_ms) override;
    bool output_pending() const override;

  private:
    void command_byte(uint8_t b, int64_t now_ms);
    void run_command(const std::string& text, int64_t now_ms);
    void reply(const std::string& text, int64_t at_ms);
    void data_bytes(const uint8_t* data, std::size_t n, int64_t now_ms);
    void finish_dial(int64_t now_ms);

    SimEndpoint& line_;
    SimModemOptions opt_;
    State state_ = State::Command;
    bool call_up_ = false;
    bool echo_;
    std::string cmd_;
    std::vector<std::string> commands_;
    std::string dialled_;
    int64_t dial_done_ms_ = 0;
    SimDialFault dial_result_ = SimDialFault::None;
    // Escape detection in data state.
    int64_t last_data_ms_ = 0;
    int pluses_ = 0;
    int64_t last_plus_ms_ = 0;
    std::deque<std::pair<int64_t, uint8_t>> out_;
};

}  // namespace kalvor
