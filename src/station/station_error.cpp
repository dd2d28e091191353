// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/station_error.h"

namespace kalvor::station {

// Gives each ErrorKind a short lowercase tag, such as "bad-input" for BadInput or "no-answer" for
// NoAnswer; a value that matches none of the nine cases falls through to "unknown" below.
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
    }
    return "unknown";
}

}  // namespace kalvor::station
