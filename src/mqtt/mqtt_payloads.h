// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The JSON payloads of the published messages (UTF-8, times in ISO 8601 with the local
// offset, numbers with a decimal point; a value that is no number is null, its text says why).
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "archive/archive_store.h"
#include "model/device_model.h"

namespace kalvor {

// "2026-12-16T18:44:46+03:00": the local time of `t` with its offset from UTC.
std::string iso_local(std::time_t t);
// The local time of `wall_ms` milliseconds since the epoch, to the nearest second: a reading
// is of the moment its answer arrived, which a held-up station reads later.
std::string iso_local_ms(int64_t wall_ms);
// The same for a local wall time in days since 1899-12-30 (an archive line's stamp).
std::string iso_local_days(double days);

// One decoded poll of instrument `slot` with its status byte: number, name, type, and every
// shown sensor's signal name, value, decimals, text and threshold state
// ("normal", "low", "high", "no_value").
std::string reading_payload(const DeviceModel& m, int slot, int status, const std::string& time);

// What became of an instrument: "online", "given_up" (three polls unanswered) or "port_lost".
std::string state_payload(const DeviceModel& m, int slot, const std::string& state,
                          const std::string& time);

// A publishing program is "online" or "offline"; the object is named when given, the time
// when not empty.
std::string station_payload(const DeviceModel* m, const std::string& state,
                            const std::string& time);

// An archive received into the store: records, bad records, the span of the records' times
// and the file it was saved to.
std::string archive_payload(const DeviceModel& m, int slot, const ArchiveStore& st,
                            const std::string& file, const std::string& time);

// The store's records in batches of at most `batch`: each a JSON object with the instrument,
// the batch's first record number, the total and the records (time and values).
std::vector<std::string> archive_record_batches(const DeviceModel& m, int slot,
                                                const ArchiveStore& st, std::size_t batch);

}  // namespace kalvor
