// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Installation settings kept in "kalvor.ini": the service and master codes, the port map and
// the drive root for folder texts written in Windows form.
#include <string>
#include <vector>

#include "model/mqtt_settings.h"
#include "model/result.h"

namespace kalvor {

constexpr const char* kInstallFileName = "kalvor.ini";

struct InstallSettings {
    std::string service_code;  // empty: service mode cannot be entered
    std::string master_code;   // empty: the device-types master stays closed
    std::string drive_root = ".";
    std::string com[10];  // com[1..9]: device opened for COM1..COM9
    // The decoded traffic log: its file (empty: no log) and the size at which it rotates.
    std::string trace_file;
    int trace_limit_kb = 1024;
    // [line] quiet_ms: silence before each request, 20..1000 ms. The default second is what
    // every instrument allows; less suits instruments that answer sooner.
    int quiet_ms = 1000;
    MqttSettings mqtt;  // the [mqtt] section
    // The [history] section: the file that keeps every harvested record once (relative to the
    // start folder) and whether it is kept at all.
    std::string history_file = "history.sqlite";
    bool history_off = false;
    // A plant's history server (postgresql://USER@HOST:PORT/DB; empty: the file only), the file
    // holding its password (empty: the user's ~/.pgpass) and the name this station's records
    // carry there (empty: the host name).
    std::string history_url, history_password_file, history_station;
    // The longest waits of the history, in seconds (1..600): connect_timeout= for reaching the
    // server, lock_timeout= for a lock held by another station or program (the server's, and
    // the file's), statement_timeout= for any one statement on the server.
    int history_connect_timeout_s = 5, history_lock_timeout_s = 5, history_statement_timeout_s = 10;

    InstallSettings();
    // The device for port number n (1..9), or "" when n is out of range.
    std::string port_device(int n) const;
};

// Parses "key=value" lines; '#' starts a comment. Unknown keys are reported. Keys after a
// "[mqtt]" line belong to the broker settings, after a "[line]" line to the line's pacing.
InstallSettings parse_install_settings(const std::string& text, std::vector<std::string>* warnings);

// Loads the first of `candidates` that exists (the start folder's copy first, then the one
// shipped beside the program). With none, codes stay empty: nothing grants service access.
InstallSettings load_install_settings(const std::vector<std::string>& candidates,
                                      std::vector<std::string>* warnings);

// Applies a "COMn=PATH" override; false when the text is not of that form.
bool apply_port_override(InstallSettings& s, const std::string& spec);

// What a program of the station starts from: the installation settings with the port map
// overridden by the command line, and what was wrong with kalvor.ini (not fatal).
struct Installation {
    InstallSettings settings;
    std::vector<std::string> warnings;
};

// Where kalvor.ini is looked for; the first that exists is used. The start folder's serves one
// object; the one beside the program a copy run from its build or unpacked folder;
// `machine_file` (/etc/kalvor/kalvor.ini) the whole computer, kept over package upgrades; the
// one shipped with the programs (../share/kalvor from their folder) holds the defaults.
std::vector<std::string> install_file_candidates(const std::string& start_dir,
                                                 const std::string& program_dir,
                                                 const std::string& machine_file);

// Finds kalvor.ini (the first of `candidates` that exists; empty: install_file_candidates for
// this program and this computer) and applies every "COMn=PATH" of `ports`. Fails only on a
// malformed port override.
Result<Installation> load_installation(const std::string& start_dir,
                                       const std::vector<std::string>& ports,
                                       std::vector<std::string> candidates = {});

// The folder of the running program.
std::string program_dir();

// Service mode: at least one argument and the first equals the service code exactly.
bool is_service_mode(const InstallSettings& s, const std::vector<std::string>& args);
// Master access: exactly two arguments, the service code then the master code.
bool is_master_access(const InstallSettings& s, const std::vector<std::string>& args);

// Maps a folder text to a native path: backslashes become '/', a leading drive letter ("c:")
// becomes the drive root. Native texts pass unchanged.
std::string map_folder(const std::string& text, const std::string& drive_root);

}  // namespace kalvor
