// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What `kalvor --help` prints: the arguments and options of the station.
#include <string>

namespace kalvor::app {

std::string station_usage();

}  // namespace kalvor::app
