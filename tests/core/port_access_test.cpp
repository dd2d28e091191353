// SPDX-License-Identifier: GPL-3.0-or-later
// A port that exists but that the user may not open: the message names the device and the
// group to join. The opens run as a real unprivileged user (root opens any device), in a child
// process for the library call and through setpriv for kalvorctl.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "comm/pty.h"
#include "comm/serial_port.h"
#include "test_util.h"

namespace kalvor {
namespace {

struct User {
    uid_t uid;
    gid_t gid;
};

// "nobody" when this process may switch to it (runs as root), else none.
std::optional<User> unprivileged_user() {
    if (::geteuid() != 0) return std::nullopt;
    const passwd* p = ::getpwnam("nobody");
    if (!p || p->pw_uid == 0) return std::nullopt;
    return User{p->pw_uid, p->pw_gid};
}

gid_t group_id(const char* name) {
    const group* g = ::getgrnam(name);
    return g ? g->gr_gid : static_cast<gid_t>(-1);
}

// Opens `device` as COM1 in a child process that runs as `u` without supplementary groups.
// "" when the port opened, else its error.
std::string open_as(const User& u, const std::string& device) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string out;
        if (::setgroups(0, nullptr) != 0 || ::setgid(u.gid) != 0 || ::setuid(u.uid) != 0) {
            out = "could not switch user";
        } else {
            auto port = open_serial_port(1, device, 1);
            if (!port) out = port.error();
        }
        [[maybe_unused]] ssize_t n = ::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string got;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return got;
}

PtyPair open_pty() {
    auto pair = PtyPair::open();
    if (!pair.ok()) {
        std::fprintf(stderr, "cannot open a pseudo-terminal: %s\n", pair.error().c_str());
        std::abort();
    }
    return std::move(*pair);
}

TEST(PortAccess, DeviceTheUserMayNotOpenNamesTheGroupToJoin) {
    const auto user = unprivileged_user();
    if (!user) GTEST_SKIP() << "needs root to run the open as the unprivileged user nobody";
    const gid_t dialout = group_id("dialout"), tty = group_id("tty");
    ASSERT_NE(dialout, static_cast<gid_t>(-1)) << "no group dialout on this system";
    PtyPair pair = open_pty();
    const std::string dev = pair.slave_path();
    const std::string join = "Нет прав на " + dev + ": добавьте пользователя в группу dialout";
    const std::string plain = "Нет прав на " + dev + ": нужны права на чтение и запись устройства";
    struct Case {
        const char* what;
        uid_t owner;
        gid_t group;
        mode_t mode;
        std::string expect;  // "" : the port opens
    };
    const Case cases[] = {
        // A serial adapter as Debian sets it up: joining dialout gives access.
        {"group dialout may read and write", 0, dialout, 0660, join},
        // Joining the group would not help, so the message does not ask for it.
        {"group may not read or write", 0, dialout, 0600, plain},
        {"group may only write (a terminal's usual mode)", 0, tty, 0620, plain},
        {"owned by root's group", 0, 0, 0660, plain},
        // The same user with rights opens it: the child really is that user.
        {"the user owns it", user->uid, dialout, 0600, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chown(dev.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(dev.c_str(), c.mode), 0);
        EXPECT_EQ(open_as(*user, dev), c.expect);
    }
}

TEST(PortAccess, KalvorctlSaysWhichGroupToJoin) {
    const auto user = unprivileged_user();
    if (!user) GTEST_SKIP() << "needs root to run kalvorctl as the unprivileged user nobody";
    if (std::system("setpriv --help >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no setpriv to run kalvorctl as another user";
    testutil::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string ctl = KALVORCTL_PATH;
    ASSERT_EQ(std::system((ctl + " demo-files " + dir.path() + " >/dev/null").c_str()), 0);
    PtyPair pair = open_pty();
    const std::string dev = pair.slave_path();
    ASSERT_EQ(::chown(dev.c_str(), 0, group_id("dialout")), 0);
    ASSERT_EQ(::chmod(dev.c_str(), 0660), 0);

    const std::string err = dir.file("stderr.txt");
    const std::string cmd =
        "cd " + dir.path() + " && setpriv --reuid=nobody --regid=" + std::to_string(user->gid) +
        " --clear-groups " + ctl +
        " poll --object demo.dt --types pHtip.tp --cycles 1 --port COM1=" + dev + " >/dev/null 2>" +
        err;
    const int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
    const auto bytes = testutil::slurp(err);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("Нет прав на " + dev + ": добавьте пользователя в группу dialout"),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace kalvor
