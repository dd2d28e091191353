// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The receive side shared by the command engine and the modem dialogue: one buffer of what
// has arrived, its count, and how many ticks the line has been quiet.
#include <array>
#include <cstdint>

#include "comm/serial_port.h"

namespace kalvor {

constexpr std::size_t kReceiveBuffer = 10000;

struct LineBuffer {
    std::array<uint8_t, kReceiveBuffer> bytes{};
    int32_t count = 0;  // bytes held
    int32_t idle = 0;   // ticks without a new byte

    // Reads what waits on the port into the room behind the bytes held, without counting it
    // yet; returns how many bytes arrived.
    std::size_t read_from(SerialPort* port) {
        if (!port || count >= static_cast<int32_t>(kReceiveBuffer)) return 0;
        return port->read_available(bytes.data() + count, kReceiveBuffer - count);
    }
};

}  // namespace kalvor
