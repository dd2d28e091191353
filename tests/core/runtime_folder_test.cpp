// SPDX-License-Identifier: GPL-3.0-or-later
// The private runtime folder the programs give Qt when the login gave none.
#include "model/runtime_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "test_util.h"

namespace kalvor {
namespace {

TEST(RuntimeFolder, InsideTheUsersCache) {
    const struct {
        const char* cache;
        const char* home;
        const char* folder;
    } cases[] = {
        {nullptr, "/home/op", "/home/op/.cache/kalvor/runtime-1000"},
        {"/var/cache/op/", "/home/op", "/var/cache/op/kalvor/runtime-1000"},
        {"relative", "/home/op", "/home/op/.cache/kalvor/runtime-1000"},
        {"", "/home/op", "/home/op/.cache/kalvor/runtime-1000"},
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(private_runtime_folder(c.cache, c.home, 1000), c.folder)
            << (c.cache ? c.cache : "-") << " " << (c.home ? c.home : "-");
}

// Sets environment variables for one test and puts them back.
class Env {
  public:
    void set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            const char* v = std::getenv(name);
            saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Env() {
        for (const auto& [name, v] : saved_) set_raw(name, v);
    }

  private:
    static void set_raw(const std::string& name, const std::optional<std::string>& v) {
        if (v)
            ::setenv(name.c_str(), v->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(RuntimeFolder, MadePrivateOnlyWhenTheLoginGaveNone) {
    testutil::TempDir d;
    Env env;
    env.set("HOME", d.path().c_str());
    env.set("XDG_CACHE_HOME", nullptr);
    // Given by the login: left alone, nothing made.
    env.set("XDG_RUNTIME_DIR", "/run/user/1000");
    auto r = ensure_runtime_folder();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, "");
    EXPECT_FALSE(std::filesystem::exists(d.file(".cache")));
    EXPECT_STREQ(std::getenv("XDG_RUNTIME_DIR"), "/run/user/1000");

    // Missing: made with mode 0700 in the cache and set; a second call finds it set.
    env.set("XDG_RUNTIME_DIR", nullptr);
    r = ensure_runtime_folder();
    ASSERT_TRUE(r.ok()) << r.error();
    const std::string dir = d.file(".cache/kalvor/runtime-" + std::to_string(::getuid()));
    EXPECT_EQ(*r, dir);
    EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")), dir);
    struct stat st {};
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // An existing folder with loose rights is made private again; a link there is refused.
    env.set("XDG_RUNTIME_DIR", "");
    ::chmod(dir.c_str(), 0755);
    r = ensure_runtime_folder();
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    std::filesystem::remove(dir);
    std::filesystem::create_directory_symlink(d.path(), dir);
    env.set("XDG_RUNTIME_DIR", nullptr);
    r = ensure_runtime_folder();
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), nullptr);
}

}  // namespace
}  // namespace kalvor
