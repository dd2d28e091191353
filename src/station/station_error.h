// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A failure of the station's work with its kind, so that callers decide by the kind and show
// the message, and never branch on the text.
#include <string>

namespace kalvor::station {

enum class ErrorKind {
    Io,         // a file or folder could not be read or written
    BadInput,   // a value typed or read is not acceptable
    NotFound,   // a file, folder or instrument that was named is not there
    Refused,    // the instrument or a server said no
    NoAnswer,   // the instrument or a server stayed silent
    LineDown,   // the line is not connected
    Busy,       // other work holds what this needs
    Cancelled,  // the operator answered no
    Forbidden,  // not in this mode (an instrument write outside service mode)
};

struct StationError {
    ErrorKind kind = ErrorKind::Io;
    std::string message;
};

// A short name of the kind, for logs and test output (not for the operator).
const char* kind_name(ErrorKind kind);

}  // namespace kalvor::station
