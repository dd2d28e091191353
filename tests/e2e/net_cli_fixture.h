// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kalvorctl through Debian's ser2net, as a service engineer runs it: the simulator in one
// process, the serial device server in another, the line commands in a third.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "ser2net_fixture.h"

// Skips the test when ser2net is not installed.
#define KALVOR_NEED_SER2NET() \
    if (e2e::ser2net_path().empty()) GTEST_SKIP() << e2e::kNoSer2net

namespace netcli {

namespace fs = std::filesystem;
using e2e::Ser2net;

inline std::string run(const std::string& cmd, int* rc) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int st = ::pclose(p);
    *rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The demo object's simulated instruments on a pty behind the symbolic link DIR/line.
struct SimProcess {
    pid_t pid = -1;
    std::string dir, link;
    // `extra`: the simulator's options; `demo`: those of demo-files (instruments, speed).
    explicit SimProcess(const std::string& extra = "", const std::string& demo = "") {
        char tmpl[] = "/tmp/kalvor-netcli-XXXXXX";
        dir = ::mkdtemp(tmpl);
        link = dir + "/line";
        int rc = 0;
        run(std::string(KALVORCTL_PATH) + " demo-files " + dir + " " + demo + " >/dev/null 2>&1",
            &rc);
        pid = ::fork();
        if (pid == 0) {
            ::chdir(dir.c_str());
            const std::string cmd = std::string("exec ") + KALVORCTL_PATH +
                                    " simulate --object demo.dt --types pHtip.tp --link " + link +
                                    " " + extra + " >/dev/null 2>&1";
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 500 && !fs::exists(link); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~SimProcess() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        fs::remove_all(dir);
    }
    std::string device() const { return fs::canonical(link).string(); }
    // A start folder of its own with the object's files, so that each run writes its own
    // data folders.
    std::string station(const std::string& name) const {
        const std::string d = dir + "/" + name;
        for (int s = 1; s <= 15; ++s) fs::create_directories(d + "/data/pH" + std::to_string(s));
        for (const char* f : {"demo.dt", "pHtip.tp"}) fs::copy_file(dir + "/" + f, d + "/" + f);
        return d;
    }
    // The engine steps every 10 ms on the pty; through the server slower, so that its silence
    // limits (counted in steps) stay above the server's latency on a loaded machine.
    static std::string ctl(const std::string& start, const std::string& port,
                           const std::string& args) {
        const bool local = port.rfind("/", 0) == 0;
        return "cd " + start + " && " + KALVORCTL_PATH + " " + args +
               " --object demo.dt --types pHtip.tp --port COM1=" + port +
               (local ? " --tick-ms 10" : " --tick-ms 25");
    }
};

// Every archive file under a start folder's data folders, by path relative to it.
inline std::map<std::string, std::string> archive_files(const std::string& start) {
    std::map<std::string, std::string> out;
    // The demo's fourth instrument keeps its archives under Kalvor/data.
    for (const char* sub : {"/data", "/Kalvor/data"}) {
        if (!fs::exists(start + sub)) continue;
        for (const auto& e : fs::recursive_directory_iterator(start + sub))
            if (e.is_regular_file()) out[fs::relative(e.path(), start).string()] = slurp(e.path());
    }
    return out;
}

struct AccepterCase {
    const char* name;
    Ser2net::Accepter kind;
};
inline const AccepterCase kAccepters[] = {{"raw TCP", Ser2net::Accepter::Raw},
                                          {"RFC 2217", Ser2net::Accepter::Rfc2217}};

}  // namespace netcli
