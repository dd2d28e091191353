// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.h"

#include <algorithm>
#include <iostream>

namespace kalvor::cli {

// A key counts as given whether it came with a value or as a bare flag, so callers need not know
// which form the parser stored.
bool Args::has(const std::string& k) const {
    return options.count(k) || std::find(flags.begin(), flags.end(), k) != flags.end();
}

// Offers the command to each group in order; the first that returns 0 or more owns it, so a name
// two groups know goes to the earlier one.
int run(const Args& a) {
    int rc = run_file_commands(a);
    if (rc >= 0) return rc;
    if ((rc = run_sim_commands(a)) >= 0) return rc;
    if ((rc = run_line_commands(a)) >= 0) return rc;
    if ((rc = run_archive_commands(a)) >= 0) return rc;
    if ((rc = run_history_commands(a)) >= 0) return rc;
    if ((rc = run_report_commands(a)) >= 0) return rc;
    std::cerr << "kalvorctl: неизвестная команда " << a.command << "\n";
    return 2;
}

}  // namespace kalvor::cli
