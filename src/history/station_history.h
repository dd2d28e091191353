// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The history a station keeps, as kalvor.ini's [history] section sets it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_history.h"
#include "history/postgres_history.h"
#include "model/device_model.h"
#include "model/install_settings.h"

namespace kalvor {

struct StationHistory {
    std::unique_ptr<ArchiveHistory> history;  // null: off, or not opened (see `error`)
    std::string path;
    std::string error;  // why it could not be opened
};

// The history file: `file=` of [history], a relative name taken from the start folder.
std::string history_file_path(const InstallSettings& s, const std::string& start_dir);
// Opens the history unless [history] says off=1. With a server (`url=`), the file is also the
// queue of what goes to the server. `tell` hears of a server that does not answer and of
// records the file could not take in time (from another thread). `reading`: a missing file is
// an error, never made.
StationHistory open_station_history(const InstallSettings& s, const std::string& start_dir,
                                    std::function<void(const std::string&)> tell = {},
                                    bool reading = false);
// The server of [history] (url=, password_file=, station= or the host name); no url: none.
std::optional<HistoryServer> history_server(const InstallSettings& s);

// The archive lines of history records of instrument `slot`, formatted as the archive files
// hold them (for the archive export's CSV).
std::vector<std::string> history_lines(const DeviceModel& m, int slot,
                                       const std::vector<HistoryRecord>& recs);
// The calibration entries of a coefficient transfer: one per sensor 1..nsens whose A0, 1/A1 or
// A2*10000 differ between `before` and `after`, with the calibration table's points of that
// sensor when `with_points` (the reference and code texts that read as numbers). Time and host
// are left to the caller.
std::vector<CalibrationEntry> coefficient_changes(const Tslot& before, const Tslot& after,
                                                  int nsens, bool with_points);

// "dd.mm.yy  hh:mm" of a history minute.
std::string minute_stamp_text(int64_t minute);

}  // namespace kalvor
