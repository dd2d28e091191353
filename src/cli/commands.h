// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Command dispatch of kalvorctl. Each command prints its result on stdout, its complaints on
// stderr, and returns the exit code: 0 done, 1 failed, 2 wrong usage, kExitNotPublished (3)
// for poll and archive whose line work was done while the publishing kalvor.ini asks for
// could not start or lost messages.
#include <map>
#include <string>
#include <vector>

namespace kalvor::cli {

constexpr int kExitNotPublished = 3;

struct Args {
    std::string command;
    std::vector<std::string> positional;         // after the command
    std::map<std::string, std::string> options;  // --name VALUE
    std::vector<std::string> ports;              // every --port COMn=PATH
    std::vector<std::string> flags;              // --name without value
    std::string error;

    std::string opt(const std::string& k, const std::string& def = {}) const {
        auto it = options.find(k);
        return it == options.end() ? def : it->second;
    }
    bool has(const std::string& k) const;
};

// Runs a command line read by parse_args (cli/option_parser.h).
int run(const Args& a);

// Command groups; each returns -1 when it does not know the command.
int run_file_commands(const Args& a);
int run_line_commands(const Args& a);
int run_archive_commands(const Args& a);
int run_sim_commands(const Args& a);
int run_history_commands(const Args& a);
int run_report_commands(const Args& a);

}  // namespace kalvor::cli
