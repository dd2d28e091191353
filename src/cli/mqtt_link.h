// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kalvorctl's publishing to the MQTT broker of kalvor.ini's [mqtt] section.
#include <memory>

#include "cli/station_files.h"
#include "mqtt/mqtt_publisher.h"

namespace kalvor::cli {

// Waits a little for the broker to acknowledge what is queued, says on stderr what was not
// sent, and disconnects. False when messages were lost: not acknowledged by the end, or dropped
// from a full queue.
bool finish_publishing(std::unique_ptr<MqttPublisher>& p);

// The exit code of a command whose line work ended with `rc`, after publishing asked for in
// kalvor.ini failed (`failed`): kExitNotPublished when the line work itself was done, else
// `rc` unchanged (a failed line weighs more). Says so on stderr.
int with_publishing(int rc, bool failed);

}  // namespace kalvor::cli
