// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one command-line parser of kalvorctl. Every command declares the options it takes in one
// table (option_parser.cpp); an option a command does not take is refused with its name, so a
// typo ("--form" for "--from") never runs the command with the option left out.
#include <string>
#include <vector>

#include "cli/commands.h"

namespace kalvor::cli {

enum class OptionKind {
    Flag,      // --name alone
    Value,     // --name VALUE or --name=VALUE, at most once
    Repeated,  // --name VALUE, as often as wanted (--port COMn=PATH)
};

struct OptionSpec {
    const char* name;
    OptionKind kind;
};

// The options `command` takes; nullptr when there is no such command.
const std::vector<OptionSpec>* command_options(const std::string& command);

// Every command, in the table's order.
std::vector<std::string> command_names();

// Reads argv[1..] (without --help and --version, which main answers first): the command, its
// positional arguments and its options. A wrong command line leaves the reason in `error`:
// "неизвестный параметр --form", "параметру --from не хватает значения", "параметр --all не
// принимает значения", "параметр --to указан дважды", "неизвестная команда nope".
Args parse_args(const std::vector<std::string>& args);

}  // namespace kalvor::cli
