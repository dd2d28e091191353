// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line health of the object's instruments as JSON, for `kalvorctl poll --stats`.
#include <nlohmann/json.hpp>

#include "comm/line_health.h"
#include "model/device_model.h"

namespace kalvor::cli {

// {"line_health": [{"instrument": 1, "name": ..., "polls": ..., "answers": ..., ...}, ...]}
// for instruments 1..kvo; "last_good" is "YYYY-MM-DD hh:mm:ss" or null, "good_share" the share
// of polls answered over the last minutes (0..1) or null when none was sent.
nlohmann::json line_health_json(const DeviceModel& m, const LineHealth& h);

}  // namespace kalvor::cli
