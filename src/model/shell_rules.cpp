// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/shell_rules.h"

#include <charconv>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "model/codec.h"

namespace kalvor {

// Keeps a name whose text after the last dot is exactly two UTF-8 characters; otherwise it appends
// ".dt". "plant.dt" and "plant.xy" stay unchanged, while "plant" and "plant.data" gain ".dt".
std::string with_object_extension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && utf8_length(std::string_view(name).substr(dot + 1)) == 2)
        return name;
    return name + ".dt";
}

namespace {

// Qt's own command-line options (QGuiApplication, QApplication and the X11 platform), which Qt
// also takes with two dashes: those followed by a value, and those standing alone.
constexpr std::string_view kQtWithValue =
    " platform platformpluginpath platformtheme plugin qwindowgeometry geometry qwindowtitle"
    " title qwindowicon icon display session style stylesheet name visual ncols cmap im"
    " qmljsdebugger ";
// Both lists begin and end with a blank, so listed can look for a name framed by blanks.
constexpr std::string_view kQtAlone = " reverse widgetcount nograb dograb sync testability ";

bool listed(std::string_view list, std::string_view name) {
    // Framing with blanks matches whole names only: "plat" does not match "platform". An empty
    // name never matches.
    return !name.empty() && list.find(" " + std::string(name) + " ") != std::string_view::npos;
}

}  // namespace

StationArgs parse_station_args(const std::vector<std::string>& args) {
    StationArgs a;
    // Takes the next argument as the option's value. With none left, it records an error only if
    // none was recorded before and returns empty text, so parsing continues to the end.
    auto value = [&](std::size_t& i, const std::string& opt) -> std::string {
        if (i + 1 >= args.size()) {
            if (a.error.empty()) a.error = opt + ": нет значения";
            return {};
        }
        return args[++i];
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& s = args[i];
        // --port may be given more than once; each value is appended in order.
        if (s == "--port") {
            a.ports.push_back(value(i, s));
        } else if (s.rfind("--port=", 0) == 0) {
            a.ports.push_back(s.substr(7));
        } else if (s == "--connect") {
            a.connect = true;
        } else if (s == "--screenshot") {
            a.screenshot = value(i, s);
        } else if (s == "--after") {
            const std::string v = value(i, s);
            int ms = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), ms);
            // Refuses trailing characters, a negative count or an out-of-range number, keeping
            // only the first error found in the whole command line.
            if ((ec != std::errc() || p != v.data() + v.size() || ms < 0) && a.error.empty())
                a.error = "--after: ждёт число миллисекунд, а не " + v;
            a.after_ms = ms;
        } else if (s == "--show-window") {
            const std::string v = value(i, s);
            // The text before the first colon is the window name, and the text after it must be a
            // slot number 1..15, as in "chart:3". Without a colon only the name is set.
            const auto colon = v.find(':');
            a.show_window = v.substr(0, colon);
            if (colon != std::string::npos) {
                const std::string n = v.substr(colon + 1);
                auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), a.show_window_slot);
                if ((ec != std::errc() || p != n.data() + n.size() || a.show_window_slot < 1 ||
                     a.show_window_slot > 15) &&
                    a.error.empty())
                    a.error = "--show-window: ждёт ИМЯ_ОКНА[:НОМЕР_ПРИБОРА 1..15], а не " + v;
            }
        } else if (s == "--startup-mark") {
            a.startup_mark = true;
        } else if (s == "--make-demo-picture") {
            a.demo_picture = value(i, s);
        } else if (s == "--help" || s == "-h") {
            a.help = true;
        } else if (s == "--version") {
            a.version = true;
        } else if (s.size() > 1 && s[0] == '-') {
            // Qt's options by their name, without the dash or dashes and "=VALUE". One dash is
            // Qt's own form ("-platform offscreen"); any other "-x" is a mistyped option, never
            // a code.
            const std::size_t dashes = s.rfind("--", 0) == 0 ? 2 : 1;
            // Without '=', eq - dashes wraps to a huge count and substr takes the rest of the
            // argument. "-platform=offscreen" and "--platform offscreen" both give "platform".
            const auto eq = s.find('=');
            const std::string_view name = std::string_view(s).substr(dashes, eq - dashes);
            // A value option written without "=" also skips the next argument, so "-platform
            // offscreen" does not leave "offscreen" as a positional argument.
            if (listed(kQtWithValue, name)) {
                if (eq == std::string::npos) ++i;  // its value goes to Qt too
            } else if (!listed(kQtAlone, name) && a.error.empty()) {
                a.error = "неизвестный параметр " + s;
            }
        } else {
            // Arguments not starting with '-', and a lone "-", are positional.
            a.positional.push_back(s);
        }
    }
    return a;
}

// Gives empty text when some platform in the list needs no display variable or has its variable
// set. Otherwise it gives the message for the first platform that lacks its variable.
std::string missing_display(const std::vector<std::string>& args,
                            const std::function<const char*(const char*)>& env) {
    auto var = [&env](const char* name) {
        const char* v = env(name);
        return std::string(v ? v : "");
    };
    std::string platforms;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& s = args[i];
        // When the platform option appears more than once, the last one wins; its value comes from
        // the next argument or after '='.
        if ((s == "-platform" || s == "--platform") && i + 1 < args.size())
            platforms = args[i + 1];
        else if (s.rfind("-platform=", 0) == 0 || s.rfind("--platform=", 0) == 0)
            platforms = s.substr(s.find('=') + 1);
    }
    if (platforms.empty()) platforms = var("QT_QPA_PLATFORM");
    // With no option and no QT_QPA_PLATFORM, the list is "wayland;xcb" in a Wayland session and
    // "xcb" otherwise.
    if (platforms.empty()) platforms = var("XDG_SESSION_TYPE") == "wayland" ? "wayland;xcb" : "xcb";
    std::string first_missing;
    std::size_t a = 0;
    for (;;) {
        const std::size_t b = platforms.find(';', a);
        std::string name = platforms.substr(a, b - a);
        name = name.substr(0, name.find(':'));  // "xcb:arg=..." carries the plugin's arguments
        // Only xcb and names starting with "wayland" need a variable; any other platform,
        // offscreen for one, needs none, so the search ends with empty text.
        const char* needs = name == "xcb"                   ? "DISPLAY"
                            : name.rfind("wayland", 0) == 0 ? "WAYLAND_DISPLAY"
                                                            : nullptr;
        // Empty entries, from ";;" or a trailing ';', are skipped.
        if (!name.empty()) {
            // With "wayland;xcb", WAYLAND_DISPLAY unset and DISPLAY set, the result is empty at
            // xcb. With both unset, the message names WAYLAND_DISPLAY.
            if (!needs || !var(needs).empty()) return {};
            if (first_missing.empty())
                first_missing = "нет дисплея: не задана переменная " + std::string(needs) +
                                " (платформа Qt " + name +
                                "); запустите станцию в графическом сеансе или задайте " + needs;
        }
        if (b == std::string::npos) break;
        a = b + 1;
    }
    return first_missing;
}

}  // namespace kalvor

namespace kalvor {

std::string find_picture(const std::string& podfile, const std::string& objfile,
                         const std::string& start_dir) {
    namespace fs = std::filesystem;
    // An empty picture name means no search and an empty result.
    if (podfile.empty()) return {};
    const fs::path pic(podfile);
    std::vector<fs::path> tries;
    // An absolute path is tried alone. A relative one is tried first beside the object file,
    // itself resolved against start_dir, and then in start_dir.
    if (pic.is_absolute()) {
        tries.push_back(pic);
    } else {
        fs::path obj(objfile);
        if (obj.is_relative()) obj = fs::path(start_dir) / obj;
        tries.push_back(obj.parent_path() / pic);
        tries.push_back(fs::path(start_dir) / pic);
    }
    for (const auto& p : tries) {
        std::error_code ec;
        // The error_code overload reports failures as false instead of throwing, and directories
        // do not count. Normalization is lexical only: "/data/./pic.bmp" gives "/data/pic.bmp",
        // and links are not resolved.
        if (fs::is_regular_file(p, ec)) return p.lexically_normal().string();
    }
    return {};
}

}  // namespace kalvor
