// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The three known instrument models as device types: what a new user's folder starts with and
// what the demo object is built on.
#include "model/device_model.h"

namespace kalvor {

// The three known models alone (1 PM-330, 2 PM-310, 3 PM-320) replace the types of `m`.
void make_known_types(DeviceModel& m);

}  // namespace kalvor
