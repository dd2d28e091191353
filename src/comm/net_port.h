// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A serial line at the far end of the network: a serial device server reached as
// "tcp://HOST:PORT" (raw bytes both ways) or "rfc2217://HOST:PORT" (telnet with the
// COM-PORT-OPTION, which also sets the line's speed and framing on the server's port). It is a
// `SerialPort` like a local device: reads and writes never block, and a connection the server
// dropped makes the port `lost`.
#include <memory>
#include <optional>
#include <string>

#include "comm/serial_port.h"
#include "model/result.h"

namespace kalvor {

struct NetAddress {
    enum class Kind { Tcp, Rfc2217 };
    Kind kind = Kind::Tcp;
    std::string host;
    int port = 0;
    // "HOST:PORT", as the operator's messages name the server.
    std::string server() const;
};

// True when a port map entry names a network port (it starts with "tcp://" or "rfc2217://").
bool is_net_device(const std::string& device);

// Reads "tcp://HOST:PORT" or "rfc2217://HOST:PORT"; HOST may be a name, an IPv4 address or an
// IPv6 address in brackets, PORT 1..65535. The error says what is wrong with the text.
Result<NetAddress> parse_net_address(const std::string& device);

// Connects, waiting at most `connect_timeout_ms` for the server. Messages: "Сервер HOST:PORT
// не отвечает" (NoAnswer), "Сервер HOST:PORT отказал в соединении" (Refused), "Сервер HOST не
// найден" (NotFound); an unknown speed is BadInput. Over RFC 2217
// the server is asked for the speed of `speed_index`, 8 data bits, no parity, 1 stop bit.
Result<std::unique_ptr<SerialPort>> open_net_port(const NetAddress& address, int speed_index,
                                                  int connect_timeout_ms = 3000);

}  // namespace kalvor
