// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/option_parser.h"

#include <algorithm>
#include <map>

namespace kalvor::cli {

namespace {

using K = OptionKind;

// The options of every command that opens the object's station: its files, the port map's
// override for one run, the trace, the engine's step and the time limit.
const std::vector<OptionSpec> kStation = {
    {"--object", K::Value},         {"--types", K::Value},   {"--port", K::Repeated},
    {"--trace", K::Value},          {"--tick-ms", K::Value}, {"--timeout", K::Value},
    {"--trace-limit-kb", K::Value},
};

// The command's own options come first. find_option takes the first match, so an own option
// shadows a station option of the same name.
std::vector<OptionSpec> station_and(std::vector<OptionSpec> own) {
    own.insert(own.end(), kStation.begin(), kStation.end());
    return own;
}

// simulate opens no station, so it takes --object and --types but none of the other station
// options.
const std::vector<OptionSpec> kSimulate = {
    {"--object", K::Value},        {"--types", K::Value},
    {"--link", K::Value},          {"--seed", K::Value},
    {"--noise", K::Value},         {"--period", K::Value},
    {"--excursions", K::Value},    {"--archive-records", K::Value},
    {"--silent", K::Value},        {"--no-archive", K::Value},
    {"--type-mismatch", K::Value}, {"--refuse", K::Value},
    {"--slow", K::Value},          {"--cut", K::Value},
    {"--pause", K::Value},         {"--damage", K::Value},
    {"--turnaround", K::Value},    {"--min-gap", K::Value},
    {"--grow", K::Value},          {"--refill", K::Value},
    {"--phone", K::Value},         {"--pace", K::Flag},
    {"--modem", K::Flag},          {"--echo", K::Flag},
    {"--busy", K::Flag},           {"--no-carrier", K::Flag},
    {"--no-answer", K::Flag},      {"--no-end-marker", K::Flag},
    {"--log", K::Value},           {"--archive-log", K::Value},
};

// Each command and the options it takes.
const std::vector<std::pair<std::string, std::vector<OptionSpec>>>& table() {
    // Built once, on the first call. The order of entries is the order command_names returns.
    static const std::vector<std::pair<std::string, std::vector<OptionSpec>>> t = {
        {"types", {}},
        {"object", {{"--types", K::Value}}},
        {"settings", {}},
        {"resave", {{"--types", K::Value}, {"--out", K::Value}}},
        {"demo-files", {{"--instruments", K::Value}, {"--speed", K::Value}}},
        {"simulate", kSimulate},
        {"poll",
         station_and({{"--cycles", K::Value}, {"--stats", K::Flag}, {"--reconnect", K::Flag}})},
        {"read-settings", kStation},
        {"write-settings", station_and({{"--service", K::Value}})},
        {"read-params", kStation},
        {"write-params", station_and({{"--service", K::Value}})},
        {"clock", kStation},
        {"set-clock", station_and({{"--service", K::Value}})},
        {"archive", station_and({{"--instrument", K::Value},
                                 {"--all", K::Flag},
                                 {"--new", K::Flag},
                                 {"--no-create", K::Flag},
                                 {"--publish-records", K::Flag}})},
        {"history", station_and({{"--instrument", K::Value},
                                 {"--from", K::Value},
                                 {"--to", K::Value},
                                 {"--csv", K::Value},
                                 {"--station", K::Value},
                                 {"--calibrations", K::Flag}})},
        {"export-csv", station_and({{"--instrument", K::Value}, {"--out", K::Value}})},
        {"report", station_and({{"--instrument", K::Value},
                                {"--from", K::Value},
                                {"--to", K::Value},
                                {"--out", K::Value},
                                {"--printer", K::Value}})},
        {"detect", station_and({{"--from", K::Value}})},
    };
    return t;
}

// A linear search that returns the first entry with the exact name, or null.
const OptionSpec* find_option(const std::vector<OptionSpec>& options, const std::string& name) {
    auto it = std::find_if(options.begin(), options.end(),
                           [&](const OptionSpec& o) { return name == o.name; });
    return it == options.end() ? nullptr : &*it;
}

// "--name" or "-x": an option, not a value or a file. A lone "-" is a value (standard output).
bool looks_like_option(const std::string& s) {
    // "-" and the empty string are values. "-5" looks like an option, so a negative value has to
    // be written as "--name=-5".
    return s.size() > 1 && s[0] == '-';
}

}  // namespace

// Returns null for a name that is not in the table.
const std::vector<OptionSpec>* command_options(const std::string& command) {
    for (const auto& [name, options] : table())
        if (name == command) return &options;
    return nullptr;
}

std::vector<std::string> command_names() {
    std::vector<std::string> names;
    for (const auto& entry : table()) names.push_back(entry.first);
    return names;
}

Args parse_args(const std::vector<std::string>& args) {
    Args a;
    // Returns a copy of Args with the reason set and whatever was parsed so far.
    auto refuse = [&a](std::string why) {
        a.error = std::move(why);
        return a;
    };
    const std::vector<OptionSpec>* options = nullptr;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& s = args[i];
        if (!looks_like_option(s)) {
            if (a.command.empty()) {
                a.command = s;
                options = command_options(s);
                if (!options) return refuse("неизвестная команда " + s);
            } else {
                a.positional.push_back(s);
            }
            continue;
        }
        // Before the command nothing but --help and --version is known (main answers those).
        const auto eq = s.find('=');
        // The name is the text before the first '=', or the whole word when there is none.
        const std::string name = s.substr(0, eq);
        const OptionSpec* spec = options ? find_option(*options, name) : nullptr;
        // Before the command there is no option list, so every option is refused there. Only "--"
        // forms are accepted; a "-x" word is refused even if listed.
        if (!spec || s.compare(0, 2, "--") != 0) return refuse("неизвестный параметр " + name);
        if (spec->kind == K::Flag) {
            if (eq != std::string::npos)
                return refuse("параметр " + name + " не принимает значения");
            // Flags are kept in a list, and giving one twice is refused.
            if (a.has(name)) return refuse("параметр " + name + " указан дважды");
            a.flags.push_back(name);
            continue;
        }
        std::string value;
        // "--timeout=30" and "--timeout 30" both work, and "--timeout=" gives an empty value. A
        // following word that looks like an option is not taken, so the value counts as missing.
        if (eq != std::string::npos) {
            value = s.substr(eq + 1);
        } else if (i + 1 < args.size() && !looks_like_option(args[i + 1])) {
            value = args[++i];
        } else {
            return refuse("параметру " + name + " не хватает значения");
        }
        // Repeated options, such as --port, collect every value in order with no duplicate check.
        if (spec->kind == K::Repeated) {
            a.ports.push_back(value);
        } else {
            if (a.options.count(name)) return refuse("параметр " + name + " указан дважды");
            a.options[name] = value;
        }
    }
    // Covers an empty line and a line holding only options.
    if (a.command.empty()) return refuse("не указана команда");
    return a;
}

}  // namespace kalvor::cli
