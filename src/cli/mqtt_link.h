#pragma once
// kalvorctl's publishing to the MQTT broker of kalvor.ini's [mqtt] section.
#include <memory>

#include "cli/station_files.h"
#include "mqtt/mqtt_publisher.h"

namespace kalvor::cli {

// Starts publishing when the section names a host; when it cannot start, says why on stderr
// and the command runs without publishing. Null when off.
std::unique_ptr<MqttPublisher> start_publishing(const Station& st);

// Waits a little for the broker to acknowledge what is queued, says on stderr what was not
// sent, and disconnects.
void finish_publishing(std::unique_ptr<MqttPublisher>& p);

}  // namespace kalvor::cli
