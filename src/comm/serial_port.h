// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial line. The engine and the modem dialogue see only `SerialPort`; the termios
// implementation opens real devices and pseudo-terminals.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "model/install_settings.h"
#include "model/result.h"

namespace kalvor {

// Line speed of a speed index 0..3 (4800, 9600, 19200, 115200); 0 for an unknown index.
int speed_of_index(int index);

class SerialPort {
  public:
    virtual ~SerialPort() = default;
    virtual bool is_open() const = 0;
    // Reads the bytes already waiting, at most `room`; never blocks. 0 when nothing waits,
    // on any failure and when the port is closed.
    virtual std::size_t read_available(uint8_t* dest, std::size_t room) = 0;
    // Writes a block in one call; failures are not reported (bytes are lost), as on the line.
    virtual void write(const uint8_t* data, std::size_t count) = 0;
    virtual void close() = 0;
    // True once the device has gone away (a USB adapter pulled out, the far end of a pty
    // closed). The engine reports it; reads then return 0.
    virtual bool lost() const { return false; }
    // What the operator is told when the port is lost, when the port knows better than the
    // general text (a network server that dropped the connection); empty otherwise.
    virtual std::string lost_text() const { return {}; }
    // The line runs through a network (a serial device server): its bytes come in the
    // network's chunks, not at the instruments' byte time.
    virtual bool network() const { return false; }
    // When the newest byte the last `read_available` returned reached this computer, in
    // milliseconds of the wall clock since the epoch, as the kernel stamped it on arrival; 0 when
    // the port cannot tell. A process that was stopped or starved still learns from it when an
    // answer that waited to be read truly came.
    virtual int64_t last_arrival_wall_ms() const { return 0; }
};

// Opens `device` (a path) as port "COMn" at the speed of `speed_index`: raw 8N1, exclusive
// use. Failures carry the station's messages and a kind: "Порт COMn занят или не существует"
// (NotFound: no such device; Busy: another program holds it), the no-access text (Forbidden),
// "ERROR code: GetCommState" (Io: not a serial line), "ERROR code: SetCommState" (BadInput: an
// unknown speed; Io: the device refused the settings).
Result<std::unique_ptr<SerialPort>> open_serial_port(int port_number, const std::string& device,
                                                     int speed_index);

// "Порт COMn занят или не существует": the port could not be opened.
std::string port_busy_text(int port_number);

// The device exists but this user may not open it: "Нет прав на DEVICE: добавьте пользователя в
// группу GROUP", with the group that owns the device when joining it would give access.
std::string no_access_text(const std::string& device);

}  // namespace kalvor
