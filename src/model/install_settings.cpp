// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/install_settings.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <map>

#include "model/file_io.h"
#include "model/install_paths.h"
#include "model/version.h"

namespace kalvor {

// Ports COM1..COM9 start as /dev/ttyS0../dev/ttyS8; the file or a --port override can replace each
// one, and entry 0 is not set here.
InstallSettings::InstallSettings() {
    for (int n = 1; n <= 9; ++n) com[n] = "/dev/ttyS" + std::to_string(n - 1);
}

std::string InstallSettings::port_device(int n) const {
    if (n < 1 || n > 9) return {};
    return com[n];
}

namespace {
// Bytes are cast to unsigned char before isspace, since UTF-8 bytes of Cyrillic text would
// otherwise be negative values.
std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Accepts exactly "COM" or "com" and one digit 1..9: "COM3" gives 3, while "Com3", "COM0" and
// "COM10" give 0, which callers take as not a port.
int com_number(const std::string& key) {
    if (key.size() == 4 && (key.compare(0, 3, "COM") == 0 || key.compare(0, 3, "com") == 0) &&
        key[3] >= '1' && key[3] <= '9')
        return key[3] - '0';
    return 0;
}
}  // namespace

// Reads the text line by line, tracking the current section; each rejected line adds a message
// naming its line number when `warnings` is not null, and a bad value leaves its field as it was.
InstallSettings parse_install_settings(const std::string& text,
                                       std::vector<std::string>* warnings) {
    InstallSettings s;
    std::size_t start = 0;
    int line_no = 0;
    std::string section;              // "" before the first section header
    std::map<std::string, int> seen;  // each known section's first header line
    // The <= lets a last line without a newline be read; text ending in a newline yields one more,
    // empty line, which is skipped.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = trim(text.substr(start, end - start));
        start = end + 1;
        ++line_no;
        // Comments are recognised only at the start of a line; a ';' after a value stays part of
        // the value.
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        const std::string where = "kalvor.ini, строка " + std::to_string(line_no) + ": ";
        if (line.front() == '[' && line.back() == ']') {
            section = trim(line.substr(1, line.size() - 2));
            if (section != "mqtt" && section != "line" && section != "history") {
                if (warnings) warnings->push_back(where + "неизвестный раздел [" + section + "]");
            } else if (auto [at, first] = seen.emplace(section, line_no); !first && warnings) {
                // Its keys still apply, the later ones winning, as before; but the operator is
                // told, since an edit in the first copy may be silently overridden.
                warnings->push_back(where + "раздел [" + section + "] повторён (впервые в строке " +
                                    std::to_string(at->second) +
                                    "); его параметры заменяют прежние");
            }
            continue;
        }
        // The split is at the first '=', so a value may itself contain '=': "url=a?b=c" gives key
        // url and value "a?b=c".
        auto eq = line.find('=');
        if (eq == std::string::npos) {
            if (warnings)
                warnings->push_back("kalvor.ini, строка " + std::to_string(line_no) +
                                    ": нет знака '='");
            continue;
        }
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (section == "mqtt") {
            if (auto bad = set_mqtt_key(s.mqtt, key, value); bad && warnings)
                warnings->push_back(where + *bad);
            continue;
        }
        if (section == "line") {
            if (key != "quiet_ms") {
                if (warnings) warnings->push_back(where + "неизвестный параметр " + key);
                continue;
            }
            int ms = 0;
            // The whole value must be digits: "50ms" stops from_chars before the end and is
            // rejected, as is anything outside 20..1000.
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
            if (ec == std::errc() && p == value.data() + value.size() && ms >= 20 && ms <= 1000)
                s.quiet_ms = ms;
            else if (warnings)
                warnings->push_back(where +
                                    "quiet_ms ждёт число миллисекунд от 20 до 1000, а не «" +
                                    value + "»; взято 1000");
            continue;
        }
        if (section == "history") {
            // An empty file name, or an off value other than "0" or "1", falls through to the
            // final branch, which names what was expected.
            if (key == "file" && !value.empty())
                s.history_file = value;
            else if (key == "off" && (value == "0" || value == "1"))
                s.history_off = value == "1";
            else if (key == "connect_timeout" || key == "lock_timeout" ||
                     key == "statement_timeout") {
                int sec = 0;
                auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), sec);
                // The nested conditional picks the field by key, so the three timeouts share one
                // parse and the 1..600 second range.
                if (ec == std::errc() && p == value.data() + value.size() && sec >= 1 && sec <= 600)
                    (key == "connect_timeout" ? s.history_connect_timeout_s
                     : key == "lock_timeout"  ? s.history_lock_timeout_s
                                              : s.history_statement_timeout_s) = sec;
                else if (warnings)
                    warnings->push_back(where + key + " ждёт число секунд от 1 до 600, а не «" +
                                        value + "»");
            } else if (key == "url" || key == "password_file" || key == "station")
                (key == "url"             ? s.history_url
                 : key == "password_file" ? s.history_password_file
                                          : s.history_station) = value;
            else if (warnings)
                warnings->push_back(where + (key == "file" ? "file ждёт имя файла истории"
                                             : key == "off" ? "off ждёт 0 или 1"
                                                            : "неизвестный параметр " + key));
            continue;
        }
        // Keys after an unknown header land here and are dropped without a message; only lines
        // before any header are top-level keys.
        if (!section.empty()) continue;  // an unknown section was reported at its header
        // An empty drive_root becomes ".", the current folder; a COMn key replaces the device path
        // of that port.
        if (key == "service_code")
            s.service_code = value;
        else if (key == "master_code")
            s.master_code = value;
        else if (key == "drive_root")
            s.drive_root = value.empty() ? "." : value;
        else if (key == "trace_file")
            s.trace_file = value;
        else if (key == "trace_limit_kb") {
            int kb = 0;
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), kb);
            // 1048576 KB is 1 GiB; a value out of range or with trailing text keeps the previous
            // limit.
            if (ec == std::errc() && p == value.data() + value.size() && kb >= 1 && kb <= 1048576)
                s.trace_limit_kb = kb;
            else if (warnings)
                warnings->push_back("kalvor.ini, строка " + std::to_string(line_no) +
                                    ": trace_limit_kb ждёт число килобайт от 1 до 1048576");
        } else if (int n = com_number(key))
            s.com[n] = value;
        else if (warnings)
            warnings->push_back("kalvor.ini, строка " + std::to_string(line_no) +
                                ": неизвестный параметр " + key);
    }
    return s;
}

// Candidates are tried in order: one that stat cannot see is skipped silently, one that exists but
// cannot be read (over 1 MiB, a FIFO, a folder) is reported and passed over.
InstallSettings load_install_settings(const std::vector<std::string>& candidates,
                                      std::vector<std::string>* warnings) {
    for (const auto& path : candidates) {
        // A missing file is looked for further; anything else there (a FIFO, a folder) is
        // named, not passed over.
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue;
        auto bytes = read_file(path, 1 << 20);
        if (!bytes) {
            if (warnings) warnings->push_back(bytes.error());
            continue;
        }
        return parse_install_settings(std::string(bytes->begin(), bytes->end()), warnings);
    }
    if (warnings)
        warnings->push_back("Не найден файл установки kalvor.ini; сервисный режим недоступен");
    return InstallSettings{};
}

bool apply_port_override(InstallSettings& s, const std::string& spec) {
    auto eq = spec.find('=');
    if (eq == std::string::npos || eq + 1 >= spec.size()) return false;
    int n = com_number(spec.substr(0, eq));
    if (!n) return false;
    s.com[n] = spec.substr(eq + 1);
    return true;
}

std::string program_dir() {
    char buf[PATH_MAX];
    // readlink does not end the text with a NUL, so its length n is used and one byte is kept
    // spare; on failure the current folder is used.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    const std::string p(buf, static_cast<std::size_t>(n));
    const auto slash = p.find_last_of('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

// Search order: the start folder, the program's folder, the machine-wide file when one is named,
// then the data folder beside the program.
std::vector<std::string> install_file_candidates(const std::string& start_dir,
                                                 const std::string& program_dir,
                                                 const std::string& machine_file) {
    const std::string name = kInstallFileName;
    std::vector<std::string> c = {start_dir + "/" + name, program_dir + "/" + name};
    if (!machine_file.empty()) c.push_back(machine_file);
    c.push_back(program_dir + "/" + kInstalledDataDir + "/" + name);
    return c;
}

Result<Installation> load_installation(const std::string& start_dir,
                                       const std::vector<std::string>& ports,
                                       std::vector<std::string> candidates) {
    if (candidates.empty())
        candidates = install_file_candidates(start_dir, program_dir(), kMachineInstallFile);
    Installation in;
    in.settings = load_install_settings(candidates, &in.warnings);
    // Overrides are applied after the file, so they win over its COMn entries; the first bad one
    // fails the whole load.
    for (const auto& p : ports)
        if (!apply_port_override(in.settings, p))
            return Error{"--port ждёт COMn=ПУТЬ (n от 1 до 9), а не " + p};
    return in;
}

bool is_service_mode(const InstallSettings& s, const std::vector<std::string>& args) {
    // An empty service code never matches, so a file without one leaves service mode off; only the
    // first argument is compared.
    return !s.service_code.empty() && !args.empty() && args[0] == s.service_code;
}

bool is_master_access(const InstallSettings& s, const std::vector<std::string>& args) {
    return !s.service_code.empty() && !s.master_code.empty() && args.size() == 2 &&
           args[0] == s.service_code && args[1] == s.master_code;
}

// Backslashes become slashes and any drive letter is replaced by drive_root. Example: "C:\DATA"
// with root "/mnt/c/" becomes "C:/DATA", then "/mnt/c/DATA"; a bare "D:" becomes "/mnt/c/".
std::string map_folder(const std::string& text, const std::string& drive_root) {
    std::string t = text;
    for (char& c : t)
        if (c == '\\') c = '/';
    if (t.size() >= 2 && std::isalpha(static_cast<unsigned char>(t[0])) && t[1] == ':') {
        std::string rest = t.substr(2);
        std::string root = drive_root.empty() ? "." : drive_root;
        // A trailing slash is dropped because rest always starts with '/', so no double slash
        // appears; root "/" thus yields "/DATA".
        if (root.back() == '/') root.pop_back();
        if (rest.empty() || rest[0] != '/') rest = "/" + rest;
        return root + rest;
    }
    return t;
}

}  // namespace kalvor
