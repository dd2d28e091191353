// SPDX-License-Identifier: GPL-3.0-or-later
// kalvorctl's command lines as people mistype them: every command refuses an option it does not
// take, a misspelt one and one left without its value, naming the option, with exit code 2 and
// the command's usage, before it reads a file or opens a port.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

struct CtlRun {
    int rc = -1;
    std::string out, err;
};

CtlRun run(const std::string& args) {
    CtlRun r;
    // Each run its own file: ctest runs the cases of this file side by side in other processes.
    static int runs = 0;
    const std::string err_file = ::testing::TempDir() + "kalvorctl-options-" +
                                 std::to_string(::getpid()) + "-" + std::to_string(++runs) + ".err";
    FILE* p = ::popen((std::string(KALVORCTL_PATH) + " " + args + " 2>" + err_file).c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    const int st = ::pclose(p);
    r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (FILE* e = std::fopen(err_file.c_str(), "r")) {
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, e)) > 0;) r.err.append(buf, n);
        std::fclose(e);
    }
    std::remove(err_file.c_str());
    return r;
}

struct Case {
    const char* args;
    const char* message;  // the first line of stderr after "kalvorctl: "
};

// Files named here do not exist: a command that ran would say so instead.
const Case kCases[] = {
    {"types --bogus x none.tp", "неизвестный параметр --bogus"},
    {"types none.tp --types", "неизвестный параметр --types"},
    {"object none.dt --type none.tp", "неизвестный параметр --type"},
    {"object none.dt --types", "параметру --types не хватает значения"},
    {"settings none.cfg -x", "неизвестный параметр -x"},
    {"resave object none.dt --types none.tp --output x.dt", "неизвестный параметр --output"},
    {"resave types none.tp --out", "параметру --out не хватает значения"},
    {"demo-files none --force", "неизвестный параметр --force"},
    {"simulate --object none.dt --types none.tp --nosie 0.1", "неизвестный параметр --nosie"},
    {"simulate --object none.dt --types none.tp --noise", "параметру --noise не хватает значения"},
    {"simulate --object none.dt --types none.tp --pace=1", "параметр --pace не принимает значения"},
    {"poll --object none.dt --types none.tp --cycle 3", "неизвестный параметр --cycle"},
    {"poll --object none.dt --types none.tp --cycles --stats",
     "параметру --cycles не хватает значения"},
    {"poll --object none.dt --types none.tp --service /zentak", "неизвестный параметр --service"},
    {"read-settings 1 --object none.dt --types none.tp --all", "неизвестный параметр --all"},
    {"write-settings 1 --object none.dt --types none.tp --servise x",
     "неизвестный параметр --servise"},
    {"read-params 1 --objet none.dt --types none.tp", "неизвестный параметр --objet"},
    {"write-params 1 --object none.dt --types none.tp --service",
     "параметру --service не хватает значения"},
    {"clock 1 --object none.dt --types none.tp --tick 10", "неизвестный параметр --tick"},
    {"set-clock 1 --object none.dt --types none.tp --service a --service b",
     "параметр --service указан дважды"},
    {"archive --instrumnet 1 --object none.dt --types none.tp",
     "неизвестный параметр --instrumnet"},
    {"archive --all --object none.dt --types none.tp --port",
     "параметру --port не хватает значения"},
    {"archive --all --new --object none.dt --types none.tp --new", "параметр --new указан дважды"},
    {"history --instrument 1 --form 2026-12-17T00:00 --object none.dt --types none.tp",
     "неизвестный параметр --form"},
    {"history --instrument 1 --object none.dt --types none.tp --bogus x",
     "неизвестный параметр --bogus"},
    {"history --instrument 1 --object none.dt --types none.tp --to",
     "параметру --to не хватает значения"},
    {"export-csv a.txt --instrument 1 --object none.dt --types none.tp --csv b.csv",
     "неизвестный параметр --csv"},
    {"export-csv a.txt --instrument --object none.dt --types none.tp",
     "параметру --instrument не хватает значения"},
    {"report --instrument 1 --from 2026-03-01 --too 2026-03-31 --out x.pdf",
     "неизвестный параметр --too"},
    {"report --instrument 1 --from 2026-03-01 --to 2026-03-31 --printer",
     "параметру --printer не хватает значения"},
    {"detect --frm 3 --object none.dt --types none.tp", "неизвестный параметр --frm"},
    {"detect --object none.dt --types none.tp --from", "параметру --from не хватает значения"},
};

TEST(CliOptions, EveryCommandRefusesOptionsItDoesNotTake) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.args);
        const CtlRun r = run(c.args);
        EXPECT_EQ(r.rc, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), std::string("kalvorctl: ") + c.message);
        // Then the usage of that command: "kalvorctl COMMAND ...".
        const std::string command = std::string(c.args).substr(0, std::string(c.args).find(' '));
        EXPECT_NE(r.err.find("\nkalvorctl " + command + " "), std::string::npos) << r.err;
    }
}

// Before a command only --help and --version are known; an unknown command is named.
TEST(CliOptions, AnOptionBeforeTheCommandIsRefusedWithTheGeneralUsage) {
    for (const Case& c : {Case{"--bogus", "неизвестный параметр --bogus"},
                          Case{"--bogus x types none.tp", "неизвестный параметр --bogus"},
                          Case{"histroy --instrument 1", "неизвестная команда histroy"}}) {
        SCOPED_TRACE(c.args);
        const CtlRun r = run(c.args);
        EXPECT_EQ(r.rc, 2);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), std::string("kalvorctl: ") + c.message);
        EXPECT_NE(r.err.find("Использование: kalvorctl КОМАНДА"), std::string::npos) << r.err;
    }
}

// The forms that are right still reach the command: "--name=VALUE", a lone "-" as a value,
// and --port as often as wanted. The command then finds its files missing (exit 1).
TEST(CliOptions, KnownOptionsReachTheCommand) {
    for (const char* args :
         {"history --instrument=1 --from 2026-12-17T00:00 --object none.dt --types none.tp",
          "export-csv a.txt --instrument 1 --out - --object none.dt --types none.tp",
          "poll --object none.dt --types none.tp --port COM1=/dev/null --port=COM2=/dev/null "
          "--cycles 1 --stats --reconnect"}) {
        SCOPED_TRACE(args);
        const CtlRun r = run(args);
        EXPECT_EQ(r.rc, 1) << r.err;
        EXPECT_EQ(r.err.find("параметр"), std::string::npos) << r.err;
    }
}

}  // namespace
