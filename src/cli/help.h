// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "kalvorctl COMMAND --help": what one command does and every option it takes.
#include <string>
#include <vector>

namespace kalvor::cli {

// The help text of `command`; empty when there is no such command.
std::string command_help(const std::string& command);

// True when the arguments after the command ask for its help ("--help" or "-h").
bool asks_for_help(const std::vector<std::string>& args);

// What --version prints: "kalvorctl 1.2" and the licence line below it.
std::string version_line();

}  // namespace kalvor::cli
