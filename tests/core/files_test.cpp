#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "model/file_io.h"
#include "model/install_settings.h"
#include "test_util.h"

using namespace kalvor;

TEST(AtomicWrite, ReplacesWholeAndLeavesNoTemporaryFiles) {
    testutil::TempDir dir;
    ASSERT_TRUE(write_file_atomic(dir.file("a.dt"), std::string("first")));
    ASSERT_TRUE(write_file_atomic(dir.file("a.dt"), std::string("second, longer")));
    auto b = testutil::slurp(dir.file("a.dt"));
    EXPECT_EQ(std::string(b.begin(), b.end()), "second, longer");
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++files;
    EXPECT_EQ(files, 1);
}

// Temporaries of an earlier save of the same file that was killed are cleaned up by the next
// save; a fresh one (a save that may still run) and other files' are left alone.
TEST(AtomicWrite, SaveRemovesStaleTemporariesOfItsOwnFile) {
    testutil::TempDir dir;
    namespace fs = std::filesystem;
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    struct Entry {
        const char* name;
        bool stale;
        bool stays;
    } entries[] = {
        {"demo.dt.TzTagF", true, false}, {"demo.dt.a1B2c3", true, false},
        {"demo.dt.Fresh1", false, true}, {"other.dt.TzTagF", true, true},
        {"demo.dt.bak", true, true},     {"demo.dt.TzTag-", true, true},
    };
    for (const Entry& e : entries) {
        std::ofstream(dir.file(e.name)) << "x";
        if (e.stale) fs::last_write_time(dir.file(e.name), old);
    }
    const uint8_t data[] = {1, 2, 3};
    ASSERT_TRUE(write_file_atomic(dir.file("demo.dt"), data, 3));
    for (const Entry& e : entries) EXPECT_EQ(fs::exists(dir.file(e.name)), e.stays) << e.name;
    EXPECT_EQ(testutil::slurp(dir.file("demo.dt")), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(AtomicWrite, FailedWriteKeepsPreviousFile) {
    if (::geteuid() == 0) {
        // Root writes into read-only folders; use a path whose folder does not exist instead.
        testutil::TempDir dir;
        Status st = write_file_atomic(dir.file("missing/a.dt"), std::string("x"));
        EXPECT_FALSE(st);
        EXPECT_NE(st.error().find("a.dt"), std::string::npos);
    }
    testutil::TempDir dir;
    ASSERT_TRUE(write_file_atomic(dir.file("a.dt"), std::string("keep me")));
    // A folder standing where the file should go cannot be replaced: the old content stays.
    std::filesystem::create_directory(dir.file("b.dt"));
    Status st = write_file_atomic(dir.file("b.dt"), std::string("x"));
    EXPECT_FALSE(st);
    EXPECT_NE(st.error().find("Прежний файл не изменён"), std::string::npos);
    ::chmod(dir.path().c_str(), 0500);
    Status st2 = write_file_atomic(dir.file("a.dt"), std::string("lost?"));
    ::chmod(dir.path().c_str(), 0700);
    if (::geteuid() != 0) {
        EXPECT_FALSE(st2);
    }
    if (!st2) {
        auto b = testutil::slurp(dir.file("a.dt"));
        EXPECT_EQ(std::string(b.begin(), b.end()), "keep me");
    }
}

// A file written in parts replaces the old one only on commit; a writer dropped half way
// (the save abandoned) leaves the previous file as it was and no temporary file behind.
TEST(AtomicWrite, PartsReplaceTheFileOnlyOnCommit) {
    testutil::TempDir dir;
    ASSERT_TRUE(write_file_atomic(dir.file("g.txt"), std::string("old")));
    auto text = [&] {
        auto b = testutil::slurp(dir.file("g.txt"));
        return std::string(b.begin(), b.end());
    };
    auto files = [&] {
        int n = 0;
        for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++n;
        return n;
    };
    {
        AtomicFile f(dir.file("g.txt"));
        ASSERT_TRUE(f.begin());
        ASSERT_TRUE(f.append({"one ", "two "}));
        EXPECT_EQ(text(), "old");
    }
    EXPECT_EQ(text(), "old");
    EXPECT_EQ(files(), 1);
    AtomicFile f(dir.file("g.txt"));
    ASSERT_TRUE(f.begin());
    ASSERT_TRUE(f.append({"one ", "two "}));
    ASSERT_TRUE(f.append(std::string_view("three")));
    ASSERT_TRUE(f.commit());
    EXPECT_EQ(text(), "one two three");
    EXPECT_EQ(files(), 1);
}

TEST(ReadFile, RefusesFoldersAndOversizedFiles) {
    testutil::TempDir dir;
    EXPECT_FALSE(read_file(dir.path()));
    ASSERT_TRUE(write_file_atomic(dir.file("big"), std::string(100, 'x')));
    EXPECT_FALSE(read_file(dir.file("big"), 50));
    EXPECT_TRUE(read_file(dir.file("big"), 100));
}

TEST(InstallSettings, ParsingCodesAndPorts) {
    std::vector<std::string> warnings;
    InstallSettings s = parse_install_settings(
        "# comment\nservice_code = /abc\nmaster_code=/def\nCOM3=/dev/ttyUSB0\nbogus=1\n"
        "drive_root=/srv/kalvor/\nno equals\n",
        &warnings);
    EXPECT_EQ(s.service_code, "/abc");
    EXPECT_EQ(s.master_code, "/def");
    EXPECT_EQ(s.port_device(3), "/dev/ttyUSB0");
    EXPECT_EQ(s.port_device(1), "/dev/ttyS0");
    EXPECT_EQ(s.port_device(10), "");
    EXPECT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(apply_port_override(s, "COM1=/dev/pts/7"));
    EXPECT_EQ(s.port_device(1), "/dev/pts/7");
    EXPECT_FALSE(apply_port_override(s, "COM0=/x"));
    EXPECT_FALSE(apply_port_override(s, "COM1="));

    struct Case {
        std::vector<std::string> args;
        bool service, master;
    } cases[] = {
        {{}, false, false},
        {{"/abc"}, true, false},
        {{"/abc", "/def"}, true, true},
        {{"/abc", "/def", "x"}, true, false},
        {{"x", "/abc"}, false, false},  // the service code as the second argument only
        {{"/ABC"}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_service_mode(s, c.args), c.service);
        EXPECT_EQ(is_master_access(s, c.args), c.master);
    }
    // Without an installation file no argument opens service mode, not even an empty one.
    InstallSettings none;
    EXPECT_FALSE(is_service_mode(none, {""}));
    EXPECT_FALSE(is_master_access(none, {"", ""}));
}

TEST(InstallSettings, ShippedFileHoldsTheShippedCodes) {
    InstallSettings s =
        load_install_settings({"/nonexistent/kalvor.ini", KALVOR_SHIPPED_INI}, nullptr);
    EXPECT_TRUE(is_service_mode(s, {"/zentak"}));
    EXPECT_TRUE(is_master_access(s, {"/zentak", "/quiver"}));
}

TEST(InstallSettings, FolderTexts) {
    struct Case {
        const char *text, *root, *want;
    } cases[] = {
        {"c:\\Kalvor\\data\\pH1\\", "/srv/k", "/srv/k/Kalvor/data/pH1/"},
        {"D:\\x\\", "/srv/k/", "/srv/k/x/"},
        {"data/pH1/", "/srv/k", "data/pH1/"},
        {"c:", ".", "./"},
        {"sub\\dir\\", ".", "sub/dir/"},
    };
    for (const auto& c : cases) EXPECT_EQ(map_folder(c.text, c.root), c.want) << c.text;
}
