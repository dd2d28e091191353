// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Follows one posted command through the engine's events to its end, so that the window that
// posted it can tell the operator what became of it: done, refused by the instrument, not
// answered, or lost with the port or the connection.
#include <cstdint>
#include <optional>
#include <string>

#include "comm/engine_events.h"

namespace kalvor {

enum class CommandEnd : uint8_t { Done, Refused, NoAnswer, PortLost, Disconnected };

struct CommandOutcome {
    CommandEnd end = CommandEnd::Done;
    int slot = 0;
    uint8_t command = 0;
    int result = 0;  // the instrument's result byte of a refusal
    bool operator==(const CommandOutcome&) const = default;
};

class CommandWatch {
  public:
    // A command was posted for `slot`; any earlier one is no longer followed.
    void start(int slot, uint8_t command);
    void stop() { command_ = 0; }
    bool watching() const { return command_ != 0; }
    int slot() const { return slot_; }
    uint8_t command() const { return command_; }

    // The outcome when this event ends the followed command.
    std::optional<CommandOutcome> on_event(const EngineEvent& e);

  private:
    std::optional<CommandOutcome> end(CommandEnd how, int result = 0);

    int slot_ = 0;
    uint8_t command_ = 0;
    bool sent_ = false;
};

// What the operator reads of an outcome, in the window that posted the command.
std::string outcome_text(const CommandOutcome& o);

}  // namespace kalvor
