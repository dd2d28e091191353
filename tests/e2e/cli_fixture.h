// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kalvorctl as an operator runs it: the simulator in one process, the line commands in others,
// on a real pseudo-terminal reached through a symbolic link in a fresh folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <thread>

namespace cli_e2e {

// Runs a shell command and returns its standard output; `rc` gets its exit code.
inline std::string run(const std::string& cmd, int* rc) {
    std::string out;
    FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = ::pclose(p);
    *rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

// Standard output and standard error together.
inline std::string run_both(const std::string& cmd, int* rc) {
    return run("{ " + cmd + " 2>&1; }", rc);
}

// How often `text` holds `pattern`, where each "#" stands for any whole number. Counts that a
// starved machine may change (interference met while receiving) are written "#" where the
// count is not what the test protects.
inline int count_like(const std::string& text, const std::string& pattern) {
    std::string re;
    for (char c : pattern) {
        if (c == '#')
            re += "[0-9]+";
        else if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
            re += std::string("\\") + c;
        else
            re += c;
    }
    const std::regex r(re);
    return static_cast<int>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), r), std::sregex_iterator()));
}
inline bool has_like(const std::string& text, const std::string& pattern) {
    return count_like(text, pattern) > 0;
}

struct Sim {
    pid_t pid = -1;
    std::string dir, link;
    explicit Sim(const std::string& extra = "") {
        char tmpl[] = "/tmp/kalvor-cli-XXXXXX";
        dir = ::mkdtemp(tmpl);
        link = dir + "/line";
        int rc = 0;
        run(std::string(KALVORCTL_PATH) + " demo-files " + dir, &rc);
        pid = ::fork();
        if (pid == 0) {
            ::chdir(dir.c_str());
            std::string cmd = std::string("exec ") + KALVORCTL_PATH +
                              " simulate --object demo.dt --types pHtip.tp --link " + link + " " +
                              extra + " >/dev/null 2>&1";
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 500 && !std::filesystem::exists(link); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Sim() {
        remove_device();
        std::filesystem::remove_all(dir);
    }
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    // The simulator dies at once; its end of the pty goes with it, as when the adapter of a
    // serial port is pulled out.
    void remove_device() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }

    // The command line of a kalvorctl command on this simulator's line, run in its folder.
    std::string command(const std::string& args) const {
        return "cd " + dir + " && exec " + KALVORCTL_PATH + " " + args +
               " --object demo.dt --types pHtip.tp --port COM1=" + link +
               (args.find("--tick-ms") == std::string::npos ? " --tick-ms 10" : "");
    }
    std::string ctl(const std::string& args, int* rc) const { return run(command(args), rc); }
    std::string ctl_both(const std::string& args, int* rc) const {
        return run_both(command(args), rc);
    }
};

// A kalvorctl command running in the background, its output read as it comes.
class Running {
  public:
    explicit Running(const std::string& command) {
        p_ = ::popen(("echo $$; " + command + " 2>&1").c_str(), "r");
        std::string first;
        if (p_ && next_line(first)) pid_ = std::atoi(first.c_str());
    }
    ~Running() {
        if (p_) finish();
    }
    pid_t pid() const { return pid_; }

    // The next line of output, without its newline; false at the end.
    bool next_line(std::string& line) {
        line.clear();
        if (!p_) return false;
        int c;
        while ((c = std::fgetc(p_)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
        out_ += line + "\n";
        return c != EOF || !line.empty();
    }
    // Reads until a line contains `text`; false when the output ended first.
    bool wait_for(const std::string& text) {
        std::string line;
        while (next_line(line))
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // Whether the process holds `device` open.
    bool holds(const std::string& device) const {
        std::error_code ec;
        const std::string fds = "/proc/" + std::to_string(pid_) + "/fd";
        for (const auto& e : std::filesystem::directory_iterator(fds, ec))
            if (std::filesystem::read_symlink(e.path(), ec) == device) return true;
        return false;
    }
    // Waits until the process has `device` open; false if it ended first.
    bool wait_open(const std::string& device) {
        for (int i = 0; i < 3000; ++i) {
            if (holds(device)) return true;
            if (::kill(pid_, 0) != 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Reads the rest of the output and returns the exit code.
    int finish() {
        std::string line;
        while (next_line(line)) {
        }
        int st = ::pclose(p_);
        p_ = nullptr;
        return WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
    }
    const std::string& output() const { return out_; }

  private:
    FILE* p_ = nullptr;
    pid_t pid_ = -1;
    std::string out_;
};

}  // namespace cli_e2e
