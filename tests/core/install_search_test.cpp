// SPDX-License-Identifier: GPL-3.0-or-later
// Which kalvor.ini a program takes: the start folder's (one object), the one beside the program,
// the computer's (/etc/kalvor/kalvor.ini, kept over package upgrades), the shipped defaults.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/install_settings.h"
#include "model/version.h"
#include "test_util.h"

using namespace kalvor;

TEST(InstallSearch, CandidatesInOrder) {
    const std::string shipped = std::string("/opt/k/bin/") + kInstalledDataDir + "/kalvor.ini";
    EXPECT_EQ(install_file_candidates("/plant", "/opt/k/bin", "/etc/kalvor/kalvor.ini"),
              (std::vector<std::string>{"/plant/kalvor.ini", "/opt/k/bin/kalvor.ini",
                                        "/etc/kalvor/kalvor.ini", shipped}));
    EXPECT_EQ(install_file_candidates("/plant", "/opt/k/bin", ""),
              (std::vector<std::string>{"/plant/kalvor.ini", "/opt/k/bin/kalvor.ini", shipped}));
}

// Each file names itself in its service code; the first that exists is read whole.
TEST(InstallSearch, FirstFoundIsUsed) {
    testutil::TempDir d;
    const std::string start = d.file("plant"), bin = d.file("usr/bin"),
                      machine = d.file("etc/kalvor/kalvor.ini");
    const std::vector<std::string> files = {start + "/kalvor.ini", bin + "/kalvor.ini", machine,
                                            bin + "/" + kInstalledDataDir + "/kalvor.ini"};
    const std::vector<std::string> codes = {"/start", "/beside", "/machine", "/shipped"};
    const struct {
        std::vector<bool> present;  // start folder, beside the program, machine, shipped
        const char* code;           // the service code read; "" when none was found
    } cases[] = {
        {{true, true, true, true}, "/start"},      {{false, true, true, true}, "/beside"},
        {{false, false, true, true}, "/machine"},  {{true, false, true, false}, "/start"},
        {{false, false, false, true}, "/shipped"}, {{false, false, false, false}, ""},
    };
    for (const auto& c : cases) {
        std::string what;
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::filesystem::remove(files[i]);
            if (!c.present[i]) continue;
            std::filesystem::create_directories(std::filesystem::path(files[i]).parent_path());
            std::ofstream(files[i]) << "service_code=" << codes[i] << "\n";
            what += codes[i];
        }
        auto in = load_installation(start, {"COM1=/dev/line"},
                                    install_file_candidates(start, bin, machine));
        ASSERT_TRUE(in) << what;
        EXPECT_EQ(in->settings.service_code, c.code) << what;
        EXPECT_EQ(in->settings.port_device(1), "/dev/line") << what;
        EXPECT_EQ(in->warnings.empty(), std::string(c.code) != "") << what;
    }
}
