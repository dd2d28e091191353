// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/reading_state.h"

namespace kalvor {

const char* not_live_text(ReadingState s) {
    switch (s) {
        case ReadingState::Live:
            return "";
        case ReadingState::NotPolled:
            return "прибор не опрошен";
        case ReadingState::GivenUp:
            return "прибор не отвечает";
        case ReadingState::NotConnected:
            return "соединение не установлено";
    }
    // Reached only for a value outside the four enumerators, such as an out-of-range cast, and
    // gives the same empty text as Live.
    return "";
}

}  // namespace kalvor
