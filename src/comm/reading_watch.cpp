// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/reading_watch.h"

namespace kalvor {

// Every slot starts as NotPolled, but state() still answers NotConnected for each one until a
// ConnectionChanged event sets connected_.
ReadingWatch::ReadingWatch() {
    for (auto& s : state_) s = ReadingState::NotPolled;
}

void ReadingWatch::on_event(const EngineEvent& e) {
    if (const auto* c = std::get_if<ev::ConnectionChanged>(&e)) {
        connected_ = c->connected;
        // Values from before the connection are not the instruments' present ones.
        if (connected_)
            for (auto& s : state_) s = ReadingState::NotPolled;
    } else if (std::holds_alternative<ev::PortLost>(e)) {
        // connected_ is left unchanged here, so these slots keep reporting NotConnected until the
        // next connection resets them to NotPolled.
        for (auto& s : state_) s = ReadingState::NotConnected;
    } else if (const auto* p = std::get_if<ev::PollDecoded>(&e)) {
        // Slot numbers outside 1..kSlots are ignored rather than used as indexes.
        if (p->slot >= 1 && p->slot <= kSlots) state_[p->slot] = ReadingState::Live;
    } else if (const auto* g = std::get_if<ev::PollGaveUp>(&e)) {
        if (g->slot >= 1 && g->slot <= kSlots) state_[g->slot] = ReadingState::GivenUp;
    }
}

ReadingState ReadingWatch::state(int slot) const {
    if (slot < 1 || slot > kSlots) return ReadingState::NotPolled;
    // A disconnection hides what each slot last recorded without erasing it; an out-of-range slot
    // is NotPolled even then.
    if (!connected_) return ReadingState::NotConnected;
    return state_[slot];
}

}  // namespace kalvor
