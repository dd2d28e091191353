#include "cli/commands.h"

#include <algorithm>
#include <iostream>
#include <set>

namespace kalvor::cli {

namespace {
// Options that never take a value.
const std::set<std::string> kFlagOptions = {"--all",
                                            "--json",
                                            "--quiet",
                                            "--modem",
                                            "--busy",
                                            "--no-carrier",
                                            "--no-answer",
                                            "--echo",
                                            "--pace",
                                            "--no-end-marker",
                                            "--stats",
                                            "--reconnect",
                                            "--publish-records",
                                            "--no-create",
                                            "--new",
                                            "--calibrations"};
}  // namespace

bool Args::has(const std::string& k) const {
    return options.count(k) || std::find(flags.begin(), flags.end(), k) != flags.end();
}

Args parse_args(const std::vector<std::string>& args) {
    Args a;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& s = args[i];
        if (s.size() > 2 && s.compare(0, 2, "--") == 0) {
            std::string name = s, value;
            auto eq = s.find('=');
            bool inline_value = eq != std::string::npos && s.compare(0, 6, "--port") != 0;
            if (inline_value) {
                name = s.substr(0, eq);
                value = s.substr(eq + 1);
            } else if (kFlagOptions.count(s)) {
                a.flags.push_back(s);
                continue;
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                a.error = "параметру " + s + " не хватает значения";
                return a;
            }
            if (name == "--port")
                a.ports.push_back(value);
            else
                a.options[name] = value;
        } else if (a.command.empty()) {
            a.command = s;
        } else {
            a.positional.push_back(s);
        }
    }
    return a;
}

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
