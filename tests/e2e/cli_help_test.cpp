// SPDX-License-Identifier: GPL-3.0-or-later
// kalvorctl's own help and version, as a user asks for them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "model/version.h"

namespace {

struct CtlRun {
    int rc = -1;
    std::string out;
};

CtlRun run(const std::string& args) {
    CtlRun r;
    FILE* p = ::popen((std::string(KALVORCTL_PATH) + " " + args + " 2>/dev/null").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    const int st = ::pclose(p);
    r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(CliHelp, VersionIsTheProgramVersion) {
    const CtlRun r = run("--version");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, std::string("kalvorctl ") + kalvor::kProgramVersion + "\n" +
                         kalvor::kLicenceText + "\n");
    EXPECT_NE(r.out.find("GPL-3.0-or-later"), std::string::npos);
}

TEST(CliHelp, EveryCommandExplainsItselfOnStdout) {
    // Every command the general usage lists, with --help or -h anywhere after it.
    for (const char* cmd :
         {"types", "object", "settings", "resave", "demo-files", "simulate", "poll",
          "read-settings", "write-settings", "read-params", "write-params", "clock", "set-clock",
          "archive", "export-csv", "detect"}) {
        SCOPED_TRACE(cmd);
        const CtlRun r = run(std::string(cmd) + " --help");
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.out.rfind(std::string("kalvorctl ") + cmd + " ", 0), 0u) << r.out;
        // Help is printed instead of running the command, even among its options.
        const CtlRun late = run(std::string(cmd) + " --object absent.dt -h");
        EXPECT_EQ(late.rc, 0);
        EXPECT_EQ(late.out, r.out);
    }
    const CtlRun general = run("--help");
    EXPECT_EQ(general.rc, 0);
    EXPECT_NE(general.out.find("Использование: kalvorctl КОМАНДА"), std::string::npos);
    // The commands that publish name their own exit status for lost publishing.
    EXPECT_NE(general.out.find("3 (poll, archive)"), std::string::npos) << general.out;
    for (const char* cmd : {"poll", "archive"}) {
        const std::string out = run(std::string(cmd) + " --help").out;
        EXPECT_NE(out.find("3 работа на линии выполнена"), std::string::npos) << out;
    }
}

TEST(CliHelp, HelpOfAnUnknownCommandIsWrongUsage) {
    for (const char* args : {"nope --help", "", "--no-such-option"}) {
        SCOPED_TRACE(args);
        const CtlRun r = run(args);
        EXPECT_EQ(r.rc, 2);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
