// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Numeric command-line options, read strictly: the whole text is a number within its range,
// or the command is refused with a message naming the option.
#include <string>

#include "cli/commands.h"
#include "model/result.h"

namespace kalvor::cli {

// A whole decimal number from lo to hi; `def` when the option is not given.
Result<int> int_option(const Args& a, const std::string& name, int def, int lo, int hi);
// Seconds, a plain decimal from 0 up (0: no limit); `def` when the option is not given.
Result<double> seconds_option(const Args& a, const std::string& name, double def);

}  // namespace kalvor::cli
