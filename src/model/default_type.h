// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The complete default device type: the PM-330 with its four sensors and twenty parameters,
// whose parameter bytes make up the 52-byte parameter block.
#include "model/device_model.h"

namespace kalvor {

Ttip default_type();

// The comment line of the default type.
extern const char* const kDefaultTypeComment;

}  // namespace kalvor
