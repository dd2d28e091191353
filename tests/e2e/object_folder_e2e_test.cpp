// SPDX-License-Identifier: GPL-3.0-or-later
// kalvorctl run outside the object's folder: everything the object owns (its kalvor.ini, its
// history, its data folders, a Windows-form one through the drive root) is in the object's
// folder, and nothing appears in the folder the command was run from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli_fixture.h"

using cli_e2e::Sim;

TEST(ObjectFolderE2E, ArchiveFromAnotherFolderKeepsEverythingInTheObjectsFolder) {
    namespace fs = std::filesystem;
    Sim sim("--archive-records 5");
    // The object's own kalvor.ini (a short quiet time) is the one taken.
    std::ofstream(sim.dir + "/kalvor.ini") << "[line]\nquiet_ms=50\n";
    char tmpl[] = "/tmp/kalvor-elsewhere-XXXXXX";
    const std::string elsewhere = ::mkdtemp(tmpl);
    int rc = -1;
    const std::string out =
        cli_e2e::run_both("cd " + elsewhere + " && " + KALVORCTL_PATH + " archive --all --object " +
                              sim.dir + "/demo.dt --types " + sim.dir +
                              "/pHtip.tp --port COM1=" + sim.link + " --tick-ms 10 --timeout 120",
                          &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_TRUE(fs::is_empty(elsewhere)) << out;
    EXPECT_TRUE(fs::is_regular_file(sim.dir + "/history.sqlite")) << out;
    for (const char* folder : {"/data/pH1", "/data/pH2", "/data/pH3", "/Kalvor/data/pH4"}) {
        SCOPED_TRACE(folder);
        ASSERT_TRUE(fs::is_directory(sim.dir + folder)) << out;
        EXPECT_FALSE(fs::is_empty(sim.dir + folder));
    }
    fs::remove_all(elsewhere);
}
