// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "archive/archive_csv.h"
#include "archive/archive_store.h"
#include "model/file_io.h"
#include "model/install_settings.h"
#include "model/object_file.h"
#include "model/settings_file.h"
#include "mqtt/mqtt_publisher.h"
#include "sim/demo_files.h"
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
// save; only names of our own form ("NAME.kalvor-XXXXXX.tmp") beside the file saved are
// temporaries. A fresh one (a save that may still run), other files' and an engineer's backups,
// however they are named, are left alone, here and through a link to a file in another folder.
TEST(AtomicWrite, SaveRemovesOnlyStaleTemporariesOfItsOwnFile) {
    testutil::TempDir dir;
    namespace fs = std::filesystem;
    fs::create_directory(dir.file("sub"));
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    struct Entry {
        const char* name;
        bool stale;
        bool stays;
    } entries[] = {
        {"demo.dt.kalvor-TzTagF.tmp", true, false},
        {"demo.dt.kalvor-a1B2c3.tmp", true, false},
        {"demo.dt.kalvor-Fresh1.tmp", false, true},
        {"other.dt.kalvor-TzTagF.tmp", true, true},
        {"demo.dt.backup", true, true},  // six letters after a dot, as mkstemp's part
        {"demo.dt.TzTagF", true, true},
        {"demo.dt.bak", true, true},
        {"demo.dt.kalvor-TzTag-.tmp", true, true},
        {"demo.dt.kalvor-TzTagF.tmp.old", true, true},
        {"sub/demo.dt.kalvor-TzTagF.tmp", true, true},   // beside another file of that name
        {"sub/real.dt.kalvor-TzTagF.tmp", true, false},  // beside the link's target
        {"sub/real.dt.backup", true, true},
        {"link.dt.kalvor-TzTagF.tmp", true, true},  // the link itself is never written
    };
    for (const Entry& e : entries) {
        std::ofstream(dir.file(e.name)) << "x";
        if (e.stale) fs::last_write_time(dir.file(e.name), old);
    }
    std::ofstream(dir.file("sub/real.dt")) << "old";
    fs::create_symlink("sub/real.dt", dir.file("link.dt"));
    const uint8_t data[] = {1, 2, 3};
    ASSERT_TRUE(write_file_atomic(dir.file("demo.dt"), data, 3));
    ASSERT_TRUE(write_file_atomic(dir.file("link.dt"), data, 3));
    for (const Entry& e : entries) EXPECT_EQ(fs::exists(dir.file(e.name)), e.stays) << e.name;
    EXPECT_EQ(testutil::slurp(dir.file("demo.dt")), (std::vector<uint8_t>{1, 2, 3}));
}

namespace {
namespace fs = std::filesystem;

// Runs `call` on a thread of its own and waits for it generously. A call that hangs (an open
// waiting for a FIFO's other end) fails the test instead of hanging it, and is let go by
// opening the FIFO `release` from here.
template <typename F>
auto promptly(F call, const std::string& release) -> std::optional<decltype(call())> {
    using R = decltype(call());
    std::promise<R> done;
    auto result = done.get_future();
    std::thread t([&] { done.set_value(call()); });
    const bool returned = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!returned) {
        const int fd = ::open(release.c_str(), O_RDWR | O_NONBLOCK);
        t.join();
        if (fd >= 0) ::close(fd);
        return std::nullopt;
    }
    t.join();
    return result.get();
}

std::string type_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(path).string();
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISCHR(st.st_mode)) return "char device";
    if (S_ISSOCK(st.st_mode)) return "socket";
    if (S_ISREG(st.st_mode)) return "file";
    return "other";
}

// A unix socket bound at `path`; the descriptor stays open for the test.
int bound_socket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0)
        ADD_FAILURE() << "socket " << path;
    return fd;
}

// The station's files, each read or saved the way the station does it.
struct FilePath {
    const char* name;
    std::function<std::string(const std::string&)> run;  // the error, or "" when it worked
};

std::string error_of(const Status& s) {
    return s ? std::string() : s.error();
}

std::vector<FilePath> readers() {
    static DeviceModel demo = [] {
        DeviceModel m;
        make_demo_types(m);
        make_demo_object(m);
        return m;
    }();
    auto mqtt = [](bool ca) {
        return [ca](const std::string& path) {
            MqttSettings s;
            s.host = "127.0.0.1";
            s.port = 9;
            s.user = "station";
            (ca ? s.ca_file : s.password_file) = path;
            auto p = MqttPublisher::start(s, demo, "files-test");
            return p ? std::string() : p.error();
        };
    };
    return {
        {"read_file",
         [](const std::string& p) {
             auto r = read_file(p);
             return r ? std::string() : r.error();
         }},
        {"mqtt password_file", mqtt(false)},
        {"mqtt ca_file", mqtt(true)},
    };
}

std::vector<FilePath> savers() {
    static DeviceModel demo = [] {
        DeviceModel m;
        make_demo_types(m);
        make_demo_object(m);
        return m;
    }();
    return {
        {"write_file_atomic",
         [](const std::string& p) { return error_of(write_file_atomic(p, std::string("new"))); }},
        {"AtomicFile",
         [](const std::string& p) {
             AtomicFile f(p);
             Status s = f.begin();
             if (s) s = f.append(std::string_view("new"));
             if (s) s = f.commit();
             return error_of(s);
         }},
        {"wrf_cfg", [](const std::string& p) { return error_of(wrf_cfg(p, demo)); }},
        {"write_settings",
         [](const std::string& p) { return error_of(write_settings(p, ProgramSettings{})); }},
        {"arsave",
         [](const std::string& p) {
             ArchiveStore st;
             st.lines = {"16.12.26  14:30   7,02"};
             return error_of(arsave(st, p));
         }},
        {"export_csv",
         [](const std::string& p) {
             return error_of(export_csv({"16.12.26  14:30   7,02"}, demo, 1, p));
         }},
    };
}
}  // namespace

// What stands where a file is read or saved and is not a regular file is refused with a
// message naming it, at once (never waiting for a FIFO's writer or a device), and stays as it
// was: a FIFO, a device node, a socket, a link to nothing, a link to a FIFO.
TEST(FileKinds, ReadsAndSavesRefuseWhatIsNotARegularFile) {
    testutil::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const int sock = bound_socket(dir.file("sock"));
    fs::create_symlink("nowhere/file", dir.file("dangling"));
    fs::create_symlink("fifo", dir.file("to-fifo"));
    // A device node of our own where we may make one (root), so that a save that went wrong
    // could never replace the system's; without that right /dev/null cannot be replaced either.
    std::string device = dir.file("null");
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) device = "/dev/null";

    struct Kind {
        std::string path;
        const char* says;
    } kinds[] = {
        {dir.file("fifo"), "это канал (FIFO), не обычный файл"},
        {device, "это символьное устройство, не обычный файл"},
        {dir.file("sock"), "это сокет, не обычный файл"},
        {dir.file("dangling"), "ссылка на несуществующий файл"},
        {dir.file("to-fifo"), "канал (FIFO), не обычный файл"},
    };
    for (const Kind& k : kinds) {
        const std::string before = type_of(k.path);
        for (bool save : {false, true})
            for (const FilePath& f : save ? savers() : readers()) {
                SCOPED_TRACE(std::string(f.name) + " on " + k.path);
                auto error = promptly([&] { return f.run(k.path); }, dir.file("fifo"));
                ASSERT_TRUE(error.has_value()) << "did not return";
                EXPECT_NE(error->find(k.path), std::string::npos) << *error;
                EXPECT_NE(error->find(k.says), std::string::npos) << *error;
                EXPECT_EQ(type_of(k.path), before);
            }
    }
    EXPECT_FALSE(fs::exists(dir.file("nowhere")));
    ::close(sock);
    int left = 0;
    for (auto& e : fs::directory_iterator(dir.path()))
        left += e.path().filename().string().find(".kalvor-") != std::string::npos;
    EXPECT_EQ(left, 0) << "temporary files left behind";
}

// A symbolic link as the file saved: the file it points to (in another folder, through a
// second link) is replaced, and the link stays a link; reading through it reads that file.
TEST(FileKinds, SavingThroughALinkReplacesItsTarget) {
    testutil::TempDir dir;
    fs::create_directory(dir.file("real"));
    fs::create_symlink("real/demo.dt", dir.file("step.dt"));
    fs::create_symlink("step.dt", dir.file("demo.dt"));
    for (const FilePath& f : savers()) {
        SCOPED_TRACE(f.name);
        std::ofstream(dir.file("real/demo.dt")) << "old";
        EXPECT_EQ(f.run(dir.file("demo.dt")), "");
        EXPECT_EQ(type_of(dir.file("demo.dt")), "link to step.dt");
        EXPECT_EQ(type_of(dir.file("step.dt")), "link to real/demo.dt");
        EXPECT_EQ(type_of(dir.file("real/demo.dt")), "file");
        auto through = read_file(dir.file("demo.dt"));
        ASSERT_TRUE(through);
        EXPECT_NE(std::string(through->begin(), through->end()), "old");
        EXPECT_EQ(*through, *read_file(dir.file("real/demo.dt")));
        int files = 0;
        for (auto& e : fs::directory_iterator(dir.file("real"))) (void)e, ++files;
        EXPECT_EQ(files, 1);
    }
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
    std::vector<std::string> warnings;
    InstallSettings s =
        load_install_settings({"/nonexistent/kalvor.ini", KALVOR_SHIPPED_INI}, &warnings);
    EXPECT_TRUE(is_service_mode(s, {"/zentak"}));
    EXPECT_TRUE(is_master_access(s, {"/zentak", "/quiver"}));
    EXPECT_EQ(s.quiet_ms, 1000);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

TEST(InstallSettings, LineQuietTime) {
    struct Case {
        const char* text;
        int quiet_ms;
        const char* warning;  // "" when none
    } cases[] = {
        {"service_code=/a\n", 1000, ""},
        {"[line]\nquiet_ms=50\n", 50, ""},
        {"[line]\nquiet_ms = 20\n", 20, ""},
        {"[line]\nquiet_ms=1000\n", 1000, ""},
        {"[line]\nquiet_ms=19\n", 1000,
         "kalvor.ini, строка 2: quiet_ms ждёт число миллисекунд от 20 до 1000, а не «19»; "
         "взято 1000"},
        {"# pacing\n[line]\nquiet_ms=50ms\n", 1000,
         "kalvor.ini, строка 3: quiet_ms ждёт число миллисекунд от 20 до 1000, а не «50ms»; "
         "взято 1000"},
        {"[line]\nquiet_ms=1001\n", 1000,
         "kalvor.ini, строка 2: quiet_ms ждёт число миллисекунд от 20 до 1000, а не «1001»; "
         "взято 1000"},
        {"[line]\nquiet=50\n", 1000, "kalvor.ini, строка 2: неизвестный параметр quiet"},
        // The key belongs to its section: at the top it is unknown.
        {"quiet_ms=50\n", 1000, "kalvor.ini, строка 1: неизвестный параметр quiet_ms"},
        // Keys after the section are the line's, and the sections after it keep theirs.
        {"[line]\nquiet_ms=60\n[mqtt]\nhost=b\n", 60, ""},
        // A section given twice is named with both lines; the later keys win, as they did.
        {"[line]\nquiet_ms=60\n\n[line]\nquiet_ms=70\n", 70,
         "kalvor.ini, строка 4: раздел [line] повторён (впервые в строке 1); его параметры "
         "заменяют прежние"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        const InstallSettings s = parse_install_settings(c.text, &warnings);
        EXPECT_EQ(s.quiet_ms, c.quiet_ms) << c.text;
        EXPECT_EQ(warnings.empty() ? std::string() : warnings.front(), c.warning) << c.text;
        EXPECT_LE(warnings.size(), 1u) << c.text;
    }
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
