// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/shell_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "test_util.h"

using namespace kalvor;

// Only a trailing .dt or .tp counts as the object extension: any other suffix, even a bare dot,
// gets .dt added after it, a dot in a folder name is never taken for the file's extension, and a
// Cyrillic name already ending in .дт passes unchanged.
TEST(ShellRules, ObjectExtension) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plant", "plant.dt"},
        {"plant.dt", "plant.dt"},
        {"plant.tp", "plant.tp"},
        {"plant.txt", "plant.txt.dt"},
        {"plant.d", "plant.d.dt"},
        {"plant.", "plant..dt"},
        {"объект.дт", "объект.дт"},
        {"/tmp/a.b/obj", "/tmp/a.b/obj.dt"},
        {"/tmp/a.bc/obj", "/tmp/a.bc/obj.dt"},
    };
    // Streaming c.in names the failing input, since every case shares this one assertion.
    for (const auto& c : cases) EXPECT_EQ(with_object_extension(c.in), c.out) << c.in;
}

TEST(ShellRules, CommandLine) {
    // Options are mixed in among the codes, and --port comes in both the spaced and the = form;
    // ports keep the order given and --after is read as whole milliseconds.
    StationArgs a =
        parse_station_args({"/svc", "--port", "COM1=/tmp/line", "/master", "--port=COM3=/dev/x",
                            "--connect", "--screenshot", "shot.png", "--after", "2500"});
    // The error text is streamed so that a failed parse shows why.
    EXPECT_TRUE(a.error.empty()) << a.error;
    EXPECT_EQ(a.positional, (std::vector<std::string>{"/svc", "/master"}));
    EXPECT_EQ(a.ports, (std::vector<std::string>{"COM1=/tmp/line", "COM3=/dev/x"}));
    EXPECT_TRUE(a.connect);
    EXPECT_EQ(a.screenshot, "shot.png");
    EXPECT_EQ(a.after_ms, 2500);

    // The port override does not move the code out of first place.
    a = parse_station_args({"--port", "COM1=/tmp/line", "/svc"});
    // Even with an option in front, "/svc" stays the first positional, so positional[0] can be
    // taken as the service code.
    EXPECT_EQ(a.positional, (std::vector<std::string>{"/svc"}));

    // --make-demo-picture takes the next word as its value and --startup-mark takes none; neither
    // leaves anything positional.
    a = parse_station_args({"--make-demo-picture", "p.jpg", "--startup-mark"});
    EXPECT_EQ(a.demo_picture, "p.jpg");
    EXPECT_TRUE(a.startup_mark);
    EXPECT_TRUE(a.positional.empty());
    // startup_mark is set only by its option; a plain code leaves it false.
    EXPECT_FALSE(parse_station_args({"/svc"}).startup_mark);

    // Each line must be refused: an option left without its value at the end, a delay that is not
    // a number, and a negative delay.
    for (auto bad : std::vector<std::vector<std::string>>{
             {"--port"}, {"--after", "soon"}, {"--after", "-5"}, {"--screenshot"}}) {
        // Every bad line starts with the faulty option, so bad[0] is enough to tell the cases
        // apart.
        EXPECT_FALSE(parse_station_args(bad).error.empty()) << bad[0];
    }
}

// Help and the version are answered, and a mistyped option is refused instead of being taken for
// the service code; Qt's own options, with one dash or two, are left to Qt.
TEST(ShellRules, HelpVersionUnknownAndQtOptions) {
    // Rows show that codes given before help or an unknown option are still returned, that Qt
    // options take their value word with them (-platform offscreen leaves no code), that a lone
    // "-" counts as a code, and that a bare "--" is refused.
    const struct {
        std::vector<std::string> args;
        bool help, version;
        const char* error;                    // "" for none
        std::vector<std::string> positional;  // what is left as codes
    } cases[] = {
        {{"--help"}, true, false, "", {}},
        {{"-h"}, true, false, "", {}},
        {{"/svc", "--help"}, true, false, "", {"/svc"}},
        {{"--version"}, false, true, "", {}},
        {{"--bogus"}, false, false, "неизвестный параметр --bogus", {}},
        {{"/svc", "--conect"}, false, false, "неизвестный параметр --conect", {"/svc"}},
        {{"--porty=COM1=/dev/x"}, false, false, "неизвестный параметр --porty=COM1=/dev/x", {}},
        {{"--"}, false, false, "неизвестный параметр --", {}},
        {{"--platform", "offscreen", "/svc"}, false, false, "", {"/svc"}},
        {{"--style=fusion", "--reverse", "/svc"}, false, false, "", {"/svc"}},
        {{"-platform", "offscreen"}, false, false, "", {}},
        {{"-style", "fusion", "-reverse", "/svc"}, false, false, "", {"/svc"}},
        {{"-x"}, false, false, "неизвестный параметр -x", {}},
        {{"/svc", "-conect"}, false, false, "неизвестный параметр -conect", {"/svc"}},
        {{"-", "/svc"}, false, false, "", {"-", "/svc"}},
    };
    for (const auto& c : cases) {
        const StationArgs a = parse_station_args(c.args);
        // Every case has at least one argument; the first two, joined, identify the row in a
        // failure, e.g. "-platform offscreen".
        const std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(a.help, c.help) << what;
        EXPECT_EQ(a.version, c.version) << what;
        EXPECT_EQ(a.error, c.error) << what;
        EXPECT_EQ(a.positional, c.positional) << what;
    }
}

// The picture named by an object file: beside the object file first, then in the start folder.
TEST(ShellRules, PictureBesideTheObjectThenInTheStartFolder) {
    // Each file holds one byte; only whether it exists matters to find_picture.
    testutil::TempDir d;
    std::filesystem::create_directories(d.file("start"));
    std::filesystem::create_directories(d.file("plant"));
    for (const char* f : {"plant/both.jpg", "start/both.jpg", "start/only_start.jpg"})
        std::ofstream(d.file(f)) << "x";
    // The start folder is passed as a full path, while one object path below is a bare name.
    const std::string start = d.file("start");
    const struct {
        const char* pod;
        std::string obj;
        std::string want;
    } cases[] = {
        {"both.jpg", d.file("plant/a.dt"), d.file("plant/both.jpg")},
        {"only_start.jpg", d.file("plant/a.dt"), d.file("start/only_start.jpg")},
        {"both.jpg", "a.dt", d.file("start/both.jpg")},  // object in the start folder
        {"missing.jpg", d.file("plant/a.dt"), ""},
        {"", d.file("plant/a.dt"), ""},
    };
    // Case by case: both.jpg beside plant/a.dt wins over the start folder's copy; only_start.jpg
    // falls back to the start folder; a bare a.dt counts as lying in the start folder; a missing
    // or empty name gives an empty string.
    for (const auto& c : cases) EXPECT_EQ(find_picture(c.pod, c.obj, start), c.want) << c.pod;
    const std::string abs = d.file("plant/both.jpg");
    // A full picture path is returned as given, whatever folder the object is in.
    EXPECT_EQ(find_picture(abs, "a.dt", start), abs);
}

// The display the station would need, judged before Qt starts: the platform Qt would take and
// the variable that platform reads.
TEST(ShellRules, MissingDisplay) {
    // Rows show that a -platform or --platform option outranks QT_QPA_PLATFORM, that text after a
    // colon is dropped from the platform name, that offscreen and vnc need no display, and that in
    // a ;-separated list wayland;xcb passes on DISPLAY alone while wayland-egl;xcb with neither
    // variable names its first platform.
    const struct {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        const char* names;  // "" when a display is there; else the variable and the platform
    } cases[] = {
        {{}, {}, "DISPLAY (платформа Qt xcb)"},
        {{}, {{"DISPLAY", ":0"}}, ""},
        {{"/svc"}, {{"DISPLAY", ""}}, "DISPLAY (платформа Qt xcb)"},
        {{}, {{"QT_QPA_PLATFORM", "offscreen"}}, ""},
        {{},
         {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":0"}},
         "WAYLAND_DISPLAY (платформа Qt wayland)"},
        {{}, {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":0"}}, ""},
        {{},
         {{"QT_QPA_PLATFORM", "wayland-egl;xcb"}},
         "WAYLAND_DISPLAY (платформа Qt wayland-egl)"},
        {{}, {{"QT_QPA_PLATFORM", "xcb:nomitshm"}}, "DISPLAY (платформа Qt xcb)"},
        {{}, {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}}, ""},
        {{"-platform", "offscreen"}, {}, ""},
        {{"--platform=vnc"}, {{"QT_QPA_PLATFORM", "xcb"}}, ""},
        {{"-platform", "xcb"}, {{"QT_QPA_PLATFORM", "offscreen"}}, "DISPLAY (платформа Qt xcb)"},
    };
    for (const auto& c : cases) {
        // The environment is a table looked up through this lambda, so the process environment is
        // never read or changed; nullptr for an unset name mirrors getenv, keeping an empty
        // DISPLAY and an absent one as separate inputs, both counted as missing.
        const std::string why = missing_display(c.args, [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        // SCOPED_TRACE attaches the returned text to every failure in this iteration.
        SCOPED_TRACE(why);
        // An empty names field, tested through its first character, means no complaint is
        // expected.
        if (*c.names == 0) {
            EXPECT_EQ(why, "");
        } else {
            // rfind from position 0 can only match at the start, so this checks that the message
            // begins with the fixed prefix.
            EXPECT_EQ(why.rfind("нет дисплея: не задана переменная ", 0), 0u);
            EXPECT_NE(why.find(c.names), std::string::npos);
            // The message must fit on one line.
            EXPECT_EQ(why.find('\n'), std::string::npos);
        }
    }
}
