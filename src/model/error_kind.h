// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What kind of failure an error is, so that callers decide by the kind and show the message,
// and never branch on the text. Every layer uses the same kinds: the line's port and modem
// below, the station's files, writes and archive runs above.
#include <cstdint>

namespace kalvor {

enum class ErrorKind : uint8_t {
    Io,         // a file, folder or device could not be read, written or set up
    BadInput,   // a value typed or read is not acceptable (a port address, a speed)
    NotFound,   // a file, folder, instrument, device or server that was named is not there
    Refused,    // the instrument, a server or the modem said no
    NoAnswer,   // the instrument, a server or the called modem stayed silent
    LineDown,   // the line is not connected (the modem hears no dial tone)
    Busy,       // other work holds what this needs (a port another program has open)
    Cancelled,  // the operator answered no
    Forbidden,  // not allowed: an instrument write outside service mode, a device this user
                // has no rights to
    Lost,       // a port or connection that was open went away (an adapter pulled out, a
                // server that dropped the connection)
};

// A short name of the kind, for logs and test output (not for the operator).
const char* kind_name(ErrorKind kind);

}  // namespace kalvor
