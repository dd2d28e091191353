// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Hayes modem dialogue that runs instead of the command engine while the station dials
// or hangs up: initialisation string, "OK", dialling, "CONNECT", three seconds to settle; and
// "+++", "ATH" to hang up. One step per tick of the modem timer.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "comm/engine_events.h"
#include "comm/line_buffer.h"
#include "comm/serial_port.h"
#include "model/device_model.h"
#include "model/error_kind.h"

namespace kalvor {

constexpr std::size_t kTransmitBuffer = 100;  // modem texts longer than this are cut

enum class ModemState : uint8_t {
    Initialise,    // send the initialisation string, if any
    AwaitOk,       // wait for "OK" to the initialisation string
    Dial,          // send the dialling command
    AwaitCarrier,  // wait for a text that starts with "CONNECT"
    Settle,        // connected: let the line settle before the engine takes it
    Escape,        // hanging up: a quiet pause, then "+++"
    HangUp,        // a quiet pause, then "ATH"
    AwaitHangUp,   // a last pause, then the dialogue ends
};

// The kind of a modem's answer to the dial that says the call will not connect ("BUSY": Busy;
// "NO CARRIER", "NO ANSWER": NoAnswer; "NO DIALTONE": LineDown; "ERROR": Refused); none for
// any other text. `upper` is the modem's text in upper case.
std::optional<ErrorKind> dial_failure(const std::string& upper);

class ModemDialogue {
  public:
    enum class Step { Running, Connected, Ended };
    using Emit = std::function<void(EngineEvent)>;

    void start_dialling() { state_ = ModemState::Initialise; }
    void start_hang_up() { state_ = ModemState::Escape; }
    void redial() { state_ = ModemState::Dial; }
    ModemState state() const { return state_; }

    // One step. On Connected the line buffer holds what arrived while settling, and the
    // engine takes over; on Ended the modem timer stops.
    Step tick(LineBuffer& line, SerialPort* port, const ObjectProps& obj, const Emit& emit);

  private:
    void write(SerialPort* port, const std::string& text);

    ModemState state_ = ModemState::Initialise;
};

}  // namespace kalvor
