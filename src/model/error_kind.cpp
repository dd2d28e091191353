// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/error_kind.h"

namespace kalvor {

// Gives a fixed lowercase tag for each kind; the switch has no default, so a value outside the
// listed enumerators (such as one cast from an out-of-range byte) leaves it and gets the "unknown"
// tag below.
const char* kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Io:
            return "io";
        case ErrorKind::BadInput:
            return "bad-input";
        case ErrorKind::NotFound:
            return "not-found";
        case ErrorKind::Refused:
            return "refused";
        case ErrorKind::NoAnswer:
            return "no-answer";
        case ErrorKind::LineDown:
            return "line-down";
        case ErrorKind::Busy:
            return "busy";
        case ErrorKind::Cancelled:
            return "cancelled";
        case ErrorKind::Forbidden:
            return "forbidden";
        case ErrorKind::Lost:
            return "lost";
    }
    return "unknown";
}

}  // namespace kalvor
