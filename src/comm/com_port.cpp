// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/com_port.h"

#include "comm/net_port.h"

namespace kalvor {

// Opens port COMn by its device in the installation's port map: no mapping gives a NotFound error,
// a network device is parsed (its parse failure returned) and opened over the network, anything
// else opens as a serial device.
Result<std::unique_ptr<SerialPort>> open_com_port(const InstallSettings& install, int port_number,
                                                  int speed_index) {
    const std::string device = install.port_device(port_number);
    if (device.empty()) return Error{port_busy_text(port_number), ErrorKind::NotFound};
    if (is_net_device(device)) {
        auto address = parse_net_address(device);
        if (!address) return address.failure();
        return open_net_port(*address, speed_index);
    }
    return open_serial_port(port_number, device, speed_index);
}

}  // namespace kalvor
