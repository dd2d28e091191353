// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The texts of the line health table: one row per instrument of the object, what the service
// engineer reads first ("which instrument, since when, noise or silence").
#include <string>
#include <vector>

#include "comm/line_health.h"
#include "model/device_model.h"
#include "model/inst_clock.h"

namespace kalvor {

// The refresh period as the table shows it: seconds with one decimal below 10 s ("0.3",
// "9.8"), whole seconds from there ("22"); "—" when none was measured.
std::string refresh_text(std::optional<double> seconds);

// The column headers.
const std::vector<std::string>& line_health_headers();

// What the counters say of an instrument, in a word: "нет обмена" (nothing sent yet),
// "норма", "помехи" (answers come damaged or wrong), "молчит" (no answer at all), "сбои"
// (answers missing without damage, some coming).
std::string line_verdict(const LineCounters& c, std::optional<double> share);

// Rows for instruments 1..kvo: number, name, polls, answers, CRC errors, wrong answers,
// give-ups, retries, the last good answer ("чч:мм:сс" today, "дд.мм.гг чч:мм:сс" before,
// "—" never), the share of answers in per cent ("—" when none ended), the refresh period in
// seconds ("—" before two answers), the verdict.
std::vector<std::vector<std::string>> line_health_rows(const DeviceModel& m, const LineHealth& h,
                                                       const CivilTime& now);

}  // namespace kalvor
