// SPDX-License-Identifier: GPL-3.0-or-later
// The plant's history server as kalvor.ini names it, and the password file it may be given.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "history/postgres_history.h"
#include "history/station_history.h"
#include "model/install_settings.h"

using namespace kalvor;

TEST(HistoryServer, KalvorIniNamesTheServerThePasswordFileAndTheStation) {
    std::vector<std::string> warnings;
    InstallSettings s = parse_install_settings(
        "[history]\nurl=postgresql://kalvor@db.plant:5432/plant\npassword_file=/etc/kalvor/h.pw\n"
        "station=building-2\n",
        &warnings);
    EXPECT_TRUE(warnings.empty());
    auto server = history_server(s);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->url, "postgresql://kalvor@db.plant:5432/plant");
    EXPECT_EQ(server->password_file, "/etc/kalvor/h.pw");
    EXPECT_EQ(server->station, "building-2");

    // No station: the host's name. No url: the file alone.
    s = parse_install_settings("[history]\nurl=postgresql://kalvor@db/plant\n", nullptr);
    EXPECT_EQ(history_server(s)->station, host_station_name());
    EXPECT_FALSE(history_server(parse_install_settings("[history]\nfile=h.sqlite\n", nullptr)));
}

TEST(HistoryServer, APasswordFileIsReadOnlyWhenItIsPrivate) {
    const std::string dir = testing::TempDir() + "kalvor-pw-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir + "/folder");
    struct Case {
        const char* name;
        mode_t mode;
        const char* refused;  // nullptr: read
    };
    const Case cases[] = {{"private", 0600, nullptr},
                          {"owner-only-read", 0400, nullptr},
                          {"group-readable", 0640, "доступен не только владельцу"},
                          {"world-readable", 0644, "доступен не только владельцу"},
                          {"folder", 0700, "это не обычный файл"},
                          {"missing", 0600, "не найден"}};
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.name;
        if (std::string(c.name) == "folder") {
            std::filesystem::create_directories(path);
        } else if (std::string(c.name) != "missing") {
            std::ofstream(path) << "s3cret word\r\nsecond line\n";
            ::chmod(path.c_str(), c.mode);
        }
        auto pw = read_password_file(path);
        if (!c.refused) {
            ASSERT_TRUE(pw) << c.name << ": " << pw.error();
            EXPECT_EQ(*pw, "s3cret word");
        } else {
            ASSERT_FALSE(pw) << c.name;
            EXPECT_NE(pw.error().find(c.refused), std::string::npos) << pw.error();
            EXPECT_EQ(pw.error().find("s3cret"), std::string::npos) << pw.error();
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(HistoryServer, AUrlWithAPasswordOrOneThatIsNoUrlIsRefusedBeforeAnyConnection) {
    struct Case {
        const char* url;
        const char* refused;
    };
    const Case cases[] = {
        {"postgresql://kalvor:s3cret@127.0.0.1:1/plant", "не должен содержать пароль"},
        {"postgresql://[bad", "не разобран"}};
    for (const Case& c : cases) {
        auto h = PostgresHistory::open(HistoryServer{c.url, "", "north"});
        ASSERT_FALSE(h) << c.url;
        EXPECT_NE(h.error().find(c.refused), std::string::npos) << h.error();
        EXPECT_EQ(h.error().find("s3cret"), std::string::npos) << h.error();
    }
}
