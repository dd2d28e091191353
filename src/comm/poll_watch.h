// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Follows the polls for the status line: when no shown instrument answers any more, or a
// connection has nothing to poll, the operator is told so in plain words, and the poll
// requests that keep going out do not overwrite it.
#include "comm/engine_events.h"
#include "model/device_model.h"

namespace kalvor {

class Engine;

extern const char* const kNoneAnswerText;
extern const char* const kNothingToPollText;

class PollWatch {
  public:
    // What the operator is told of `e`, given what operator_text says and the engine's state
    // after the event.
    OperatorText text(const EngineEvent& e, const Engine& engine);
    // Every shown instrument has been given up since it last answered.
    bool none_answer() const { return none_answer_; }

  private:
    OneBased<bool, kSlots> silent_{};
    bool none_answer_ = false;
};

}  // namespace kalvor
