// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A failure of the station's work with its kind, so that callers decide by the kind and show
// the message, and never branch on the text. The kinds are the ones every layer uses (the
// line's port and modem report them too).
#include <string>

#include "model/error_kind.h"
#include "model/result.h"

namespace kalvor::station {

using kalvor::ErrorKind;
using kalvor::kind_name;

struct StationError {
    ErrorKind kind = ErrorKind::Io;
    std::string message;
};

// The failure of a lower layer (a port that did not open), kind and text as they came.
inline StationError station_error(const Error& e) {
    return {e.kind, e.message};
}

}  // namespace kalvor::station
