// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The parameters table of a generic instrument: one row per parameter of its type, its name
// and the slot's text of its value; and the parameter block those texts make, by the type's
// BYTE / INTEGER / REAL parameters.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/device_model.h"
#include "model/result.h"
#include "model/text_grid.h"

namespace kalvor {

// Column headers 0 and 1.
extern const char* const kParamTableHeaders[2];

// Rows the grid shows: the header and one per parameter of type numtip(slot).
int param_table_rows(const DeviceModel& m, int slot);

// zapvtab's texts: column 0 the parameter names of the type, column 1 the slot's parval.
TextGrid fill_param_table(const Ttip& t, const Tslot& sl, int rows);

// The wire bytes of one parameter from its text: BYTE one byte (modulo 256), INTEGER two
// (modulo 65536, low byte first), REAL a 4-byte float (low byte first); nothing for any other
// type text. An error when the text is not an integer or number text.
Result<std::vector<uint8_t>> param_bytes(std::string_view type, std::string_view text);

// Goes through rows 1..rows-1: each text is converted by its parameter's type and appended to
// `block`, then kept in parval. A text longer than a parval holds (10 characters) keeps no
// leading blanks; if it is still longer it is refused, since the slot and the object file
// could not keep the value sent. Stops at the first refused cell (column 1) and says which;
// rows before it stay stored.
std::optional<CellError> store_param_table(const Ttip& t, const TextGrid& g, int rows, Tslot& sl,
                                           std::vector<uint8_t>& block);

// The parameter block of the slot's parval texts, every text checked; the error names the
// parameter whose text is wrong. For writes of texts that come from a file.
Result<std::vector<uint8_t>> param_block_from_texts(const Ttip& t, const Tslot& sl);

}  // namespace kalvor
