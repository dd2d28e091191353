// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Follows the engine's events to know, per instrument, whether the readings in its slot are
// live: a good poll answer makes them live; three unanswered polls, a lost port or a
// disconnection make them stale; a new connection starts every instrument as not polled yet.
#include "comm/engine_events.h"
#include "model/device_model.h"
#include "model/reading_state.h"

namespace kalvor {

class ReadingWatch : public EngineListener {
  public:
    ReadingWatch();
    void on_event(const EngineEvent& e) override;
    // Instrument 1..15.
    ReadingState state(int slot) const;

  private:
    OneBased<ReadingState, kSlots> state_;
    bool connected_ = false;
};

}  // namespace kalvor
