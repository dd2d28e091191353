// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/archive_csv.h"

#include <cmath>
#include <cstdio>

#include "archive/archive_store.h"
#include "model/codec.h"
#include "model/file_io.h"

namespace kalvor {

namespace {
// Quoted only when the text holds a comma, quote, CR or LF; inner quotes are doubled, so a"b
// becomes "a""b".
std::string csv_cell(const std::string& t) {
    if (t.find_first_of(",\"\r\n") == std::string::npos) return t;
    std::string out = "\"";
    for (char c : t) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Only spaces are removed from the two ends; tabs stay.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

// A value text of the archive as a spreadsheet reads it: "Nan" as an empty cell, infinities
// in the spelling spreadsheets and Python accept.
std::string csv_value(const std::string& t) {
    if (t == "Nan") return "";
    if (t == "+Inf") return "inf";
    if (t == "-Inf") return "-inf";
    return t;
}
}  // namespace

std::string iso_time(double days) {
    const long long secs = std::llround(days * 86400.0);
    long long z = secs / 86400 - 25569 + 719468;  // days since 0000-03-01
    const long long sod = secs % 86400;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long mo = mp < 10 ? mp + 3 : mp - 9;
    // Months counted from March put January and February into the next calendar year.
    const long long y = yoe + era * 400 + (mo <= 2);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", y, mo, d,
                  sod / 3600, sod / 60 % 60, sod % 60);
    return buf;
}

// The header row is "Время", then one cell per visible column: its trimmed name, its unit after ",
// " or the unit alone when the name is blank. Each line is parsed with that column count; the
// first that fails stops the export with its 1-based line number. Rows end in CRLF.
Result<std::string> archive_csv(const std::vector<std::string>& lines, const DeviceModel& m,
                                int slot) {
    const int v = archive_nvis(m, slot);
    const Tslot& sl = m.slots[slot];
    std::string out = "Время";
    for (int k = 1; k <= v; ++k) {
        std::string name = trimmed(sl.signame[k].str());
        const std::string unit = trimmed(std::string(shown_text(sl.ssym[k].str())));
        if (!unit.empty()) name += name.empty() ? unit : ", " + unit;
        out += "," + csv_cell(name);
    }
    out += "\r\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto l = parse_archive_line(lines[i], v);
        if (!l) return Error{"Строка " + std::to_string(i + 1) + ": " + l.error()};
        out += iso_time(l->row.t);
        for (const auto& t : l->texts) out += "," + csv_value(t);
        out += "\r\n";
    }
    return out;
}

// The file is written only once the whole text has been built, so a bad line leaves any existing
// file untouched.
Status export_csv(const std::vector<std::string>& lines, const DeviceModel& m, int slot,
                  const std::string& path) {
    auto text = archive_csv(lines, m, slot);
    if (!text) return Error{text.error()};
    return write_file_atomic(path, *text);
}

}  // namespace kalvor
