// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Topic names of the published messages. Object and instrument names become single topic
// levels: '/', '+', '#', control characters and bytes that are not UTF-8 turn into '_', a
// leading '$' (reserved for the broker's own topics) into '_', blanks at either end are
// dropped. An instrument without a name is its number; a name that repeats the name of an
// instrument with a lower number gets '-' and its own number appended, so every instrument has
// topics of its own.
#include <string>
#include <string_view>

#include "model/device_model.h"

namespace kalvor {

// One topic level made of a name; `fallback` when nothing is left of it.
std::string topic_level(std::string_view name, std::string_view fallback);

// The topic level of instrument `slot` of the object.
std::string instrument_level(const DeviceModel& m, int slot);

// PREFIX/OBJECT (the object without a name is "object").
std::string object_topic(const std::string& prefix, const DeviceModel& m);

// PREFIX/OBJECT/INSTRUMENT/leaf: leaf is "reading", "state", "archive" or "archive/records".
std::string instrument_topic(const std::string& prefix, const DeviceModel& m, int slot,
                             std::string_view leaf);

// PREFIX/station/CLIENT: the retained online/offline state of one publishing program (its
// last will says offline). It names no object: the will is fixed when connecting, and the
// station may open another object later; the payload names the object.
std::string station_topic(const std::string& prefix, const std::string& client_id);

}  // namespace kalvor
