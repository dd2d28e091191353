// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What "Принять новые" took. The read starts at the newest record the history holds (so that
// the instrument's archive is known to go on from it); that record is not news, and the
// operator is told how many records came after it and the time of the last one.
#include <cstdint>
#include <optional>
#include <string>

#include "archive/archive_store.h"

namespace kalvor::station {

struct NewRecords {
    int count = 0;            // records the history did not hold
    int64_t last = 0;         // the minute of the last of them (minutes since 2000-01-01)
    bool held_first = false;  // the store's first line is the record the history already held
};

// The store's lines of an instrument with `nvis` shown sensors against `held`, the minute of
// the newest record the history held before the read (none: every line is new). A first line
// of that minute is the held record the read went on from.
NewRecords new_records(const ArchiveStore& st, int nvis, std::optional<int64_t> held);

// "новых записей: 21, последняя 17.12.26 10:40", or "новых записей нет".
std::string new_records_text(const NewRecords& n);

}  // namespace kalvor::station
