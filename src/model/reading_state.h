// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether the readings the station holds of an instrument are live: taken from the last poll
// of a connection that still stands. Readings that are not live (the instrument was given up,
// has not been polled since connecting, or the line is down) are kept as zeros or old values
// and must never be used as current ones.
#include <cstdint>

namespace kalvor {

enum class ReadingState : uint8_t { Live, NotPolled, GivenUp, NotConnected };

// Why a reading is not live, in the operator's words ("прибор не отвечает"); empty for Live.
const char* not_live_text(ReadingState s);

}  // namespace kalvor
