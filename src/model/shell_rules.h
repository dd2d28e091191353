// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rules of the station's shell that need no window: the object file extension and the command
// line.
#include <functional>
#include <string>
#include <vector>

namespace kalvor {

// An object file name chosen in a dialog: ".dt" is appended unless the name already ends in a
// dot followed by two characters.
std::string with_object_extension(const std::string& name);

// Where the background picture `podfile` of the object file `objfile` is: a name with a folder
// as it is; a bare name beside the object file first, then in the start folder. Empty when it
// is in neither place.
std::string find_picture(const std::string& podfile, const std::string& objfile,
                         const std::string& start_dir);

// The station's command line. Positional arguments are the codes (the service code first, the
// master code second); the options below are not counted among them.
struct StationArgs {
    std::vector<std::string> positional;
    std::vector<std::string> ports;  // "COMn=PATH" of every --port
    bool connect = false;            // --connect: connect as soon as the port is open
    std::string screenshot;          // --screenshot FILE: save a picture of the screen, then close
    int after_ms = 0;                // --after MS: not before this many milliseconds
    std::string demo_picture;        // --make-demo-picture FILE: draw the demo picture and exit
    // --show-window NAME[:SLOT]: once the panels show readings, open the window whose object
    // name is NAME (for instrument SLOT, default 1), so that a screenshot shows it
    std::string show_window;
    int show_window_slot = 1;
    // --startup-mark: print a time stamp when the first panel has been painted, then close
    bool startup_mark = false;
    bool help = false;     // --help or -h: print the usage and exit
    bool version = false;  // --version: print the version and exit
    std::string error;     // not empty: the command line is wrong, and why
};

// Parses argv[1..]. "--port COMn=PATH" and "--port=COMn=PATH" are both accepted. An unknown
// option, with two dashes or one ("-x"), is an error, so that a mistyped option is never taken
// for a code; Qt's own options ("-platform offscreen", "--style=fusion" ...) are left to Qt,
// which takes them out of argv.
StationArgs parse_station_args(const std::vector<std::string>& args);

// Why the station would find no display, judged before Qt is started (Qt aborts without one):
// the platform is the one Qt would take ("-platform NAME", else QT_QPA_PLATFORM, a list
// separated by ";" tried in turn, else wayland in a Wayland session, else xcb); xcb needs
// DISPLAY, wayland WAYLAND_DISPLAY. Empty when one of the platforms has its display, or is one
// that needs none (offscreen, vnc, eglfs ...). `env` gives an environment variable (nullptr when
// unset).
std::string missing_display(const std::vector<std::string>& args,
                            const std::function<const char*(const char*)>& env);

}  // namespace kalvor
