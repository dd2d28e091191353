// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A port "COMn" of the installation's port map, whichever kind of line it names: a serial
// device, or a serial device server on the network.
#include <memory>

#include "comm/serial_port.h"
#include "model/install_settings.h"
#include "model/result.h"

namespace kalvor {

// Opens port "COMn" through the installation's port map: a device path, or a network port
// "tcp://HOST:PORT" / "rfc2217://HOST:PORT".
Result<std::unique_ptr<SerialPort>> open_com_port(const InstallSettings& install, int port_number,
                                                  int speed_index);

}  // namespace kalvor
