// SPDX-License-Identifier: GPL-3.0-or-later
// The station's start folder when it is not started in an object's folder: which folders count
// as an object's, where the user's own folder is, and how it is made ready for a first object.
#include "model/start_folder.h"

#include <sys/stat.h>

#include <filesystem>

#include "model/known_types.h"
#include "model/settings_file.h"
#include "model/types_file.h"
#include "test_util.h"

namespace kalvor {
namespace {

TEST(StartFolder, StationFilesMakeAnObjectFolder) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        bool holds;
    };
    const Case cases[] = {
        {"empty", {}, false},
        {"unrelated files", {"notes.txt", "plant.jpg", "kalvor.ini", "x.dtx"}, false},
        {"program settings", {"Kalvr.cfg"}, true},
        {"types file", {"pHtip.tp"}, true},
        {"an object file of any name", {"notes.txt", "Цех 2.dt"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::TempDir dir;
        for (const auto& f : c.files) testutil::spit(dir.file(f), {1});
        EXPECT_EQ(holds_station_files(dir.path()), c.holds);
    }
    // A folder named like an object file is not one; a missing folder holds nothing.
    testutil::TempDir dir;
    std::filesystem::create_directory(dir.file("old.dt"));
    EXPECT_FALSE(holds_station_files(dir.path()));
    EXPECT_FALSE(holds_station_files(dir.file("absent")));
}

TEST(StartFolder, UserFolderIsInTheHomeElseInTheDataFolder) {
    EXPECT_EQ(user_folder("/home/op", "/home/op/.local/share"), "/home/op/Kalvor");
    EXPECT_EQ(user_folder("/home/op", nullptr), "/home/op/Kalvor");
    EXPECT_EQ(user_folder("", "/var/lib/op"), "/var/lib/op/kalvor");
    EXPECT_EQ(user_folder(nullptr, "/var/lib/op"), "/var/lib/op/kalvor");
    EXPECT_EQ(user_folder(nullptr, ""), "");
}

TEST(StartFolder, NewUserFolderGetsTheKnownTypesAndKeepsItsOwn) {
    testutil::TempDir home;
    const std::string dir = home.file("deep/er/Kalvor");
    DeviceModel known;
    make_known_types(known);
    ASSERT_TRUE(prepare_user_folder(dir, known).ok());
    DeviceModel read;
    auto r = rdf_tip(dir + "/" + kDefaultTypesFile, read);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(read.ntypes, 3);
    EXPECT_EQ(read.types[1].name, known.types[1].name);
    EXPECT_EQ(read.types[3].name, "PM-320");
    // Once it holds the types it is an object folder, and a second start keeps them as the
    // user changed them.
    EXPECT_TRUE(holds_station_files(dir));
    testutil::spit(dir + "/" + kDefaultTypesFile, {9, 9, 9});
    ASSERT_TRUE(prepare_user_folder(dir, known).ok());
    EXPECT_EQ(testutil::slurp(dir + "/" + kDefaultTypesFile), (std::vector<uint8_t>{9, 9, 9}));
}

TEST(StartFolder, FolderThatCannotBeMadeIsReported) {
    testutil::TempDir home;
    testutil::spit(home.file("Kalvor"), {1});  // a file where the folder should be
    DeviceModel known;
    make_known_types(known);
    auto st = prepare_user_folder(home.file("Kalvor"), known);
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().find(home.file("Kalvor")), std::string::npos) << st.error();
    auto under = prepare_user_folder(home.file("Kalvor/sub"), known);
    ASSERT_FALSE(under.ok());
    EXPECT_NE(under.error().find("Не удалось создать папку"), std::string::npos) << under.error();
}

}  // namespace
}  // namespace kalvor
