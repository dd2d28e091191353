// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/archive_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "model/codec.h"
#include "model/file_io.h"
#include "model/install_settings.h"
#include "model/object_folder.h"

namespace kalvor {

// Each field is reduced to two digits so the name fits the buffer: 5 March gives 0503.txt.
std::string archive_file_name(const CivilTime& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%02d.txt", d.day % 100, d.month % 100);
    return buf;
}

std::string archive_path(const ArchiveStore& st, const Tslot& sl, const std::string& file) {
    // The file name is joined to the folder text before object_path maps it, so both are mapped as
    // one path.
    return object_path(sl.data_dir.str() + file, st.drive_root, st.object_folder);
}

namespace {
std::string folder_path(const ArchiveStore& st, const Tslot& sl) {
    return object_path(sl.data_dir.str(), st.drive_root, st.object_folder);
}

// The folder is named as it is on this computer, not as the object file writes it (an
// object made on another system may hold "c:\Kalvor\data\pH4\").
std::string missing_folder_question(const ArchiveStore& st, const Tslot& sl) {
    return "Каталога " + folder_path(st, sl) + " для хранения данных " + "контроллера " +
           sl.name.str() + " не существует. " + "Создать?";
}

std::string folder_error(const Tslot& sl) {
    return "Ошибка создания каталога " + sl.data_dir.str() +
           ". Создайте каталог вручную и повторите действие.";
}

// Creates the folder and every missing folder above it. False, with errno set, when one of
// them could not be made (or a file stands in the way).
bool make_folder(const std::string& path) {
    // Trailing slashes are dropped so the last part is not empty; a lone "/" is kept.
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // The search starts at 1 so the leading slash of an absolute path yields no empty part; each
    // prefix is made in turn, and npos marks the whole path as the last one.
    for (std::size_t at = p.find('/', 1);; at = p.find('/', at + 1)) {
        const std::string part = p.substr(0, at);
        struct stat info {};
        if (::mkdir(part.c_str(), 0755) != 0) {
            const int e = errno;
            // An existing part passes only when it is a directory; a file in its place is reported
            // as ENOTDIR.
            if (e != EEXIST || ::stat(part.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
                errno = e == EEXIST ? ENOTDIR : e;
                return false;
            }
        }
        if (at == std::string::npos) return true;
    }
}

// The folder of the object file as an absolute path where it can be had, so that the message
// naming a kept file is plain wherever the operator reads it.
std::string rescue_folder(const ArchiveStore& st) {
    std::string f = st.object_file ? *st.object_file : std::string();
    const auto slash = f.find_last_of('/');
    // The folder part of the object file's path: no slash gives ".", a path directly under the
    // root gives "/", and with no object file the empty text also gives ".".
    f = slash == std::string::npos ? "." : slash == 0 ? "/" : f.substr(0, slash);
    // When realpath fails the path stays as found, relative or not.
    if (char* real = ::realpath(f.c_str(), nullptr)) {
        f = real;
        std::free(real);
    }
    // Ends with a slash so a file name can be appended.
    return f == "/" ? f : f + "/";
}

// Keeps the record list beside the object file under a name that says why it is there, never
// over an earlier such file; the path written, or why not.
Result<std::string> keep_records(const ArchiveStore& st, int slot) {
    const std::string base = rescue_folder(st) + rescue_file_name(slot, st.default_name);
    std::string path = base;
    // Each taken name moves on to a numbered one, with ".txt" cut off and put back: base, then
    // "... (2).txt", "... (3).txt"; lstat makes a dangling link count as taken.
    for (int n = 2; n < 1000; ++n) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) break;
        path = base.substr(0, base.size() - 4) + " (" + std::to_string(n) + ").txt";
    }
    if (Status s = arsave(st, path); !s) return Error{s.error()};
    return path;
}

const Ttip& type_of(const DeviceModel& m, int slot) {
    return m.types[numtip(m, slot)];
}
int nvis_of(const DeviceModel& m, int slot) {
    int v = type_of(m, slot).nvis;
    // A type's larger nvis is cut to kSensors, so loops over k = 1..nvis stay within the eight
    // sensors.
    return v > kSensors ? kSensors : v;
}
}  // namespace

void arclear(ArchiveStore& st) {
    st.lines.clear();
    st.line_count = 0;
    st.total = 0;
    // next returns to 1 so a following read starts from the first record; bad and the chart keep
    // what they held.
    st.next = 1;
}

std::string arhead(const DeviceModel& m, int slot) {
    std::string h = "   ДАТА   ВРЕМЯ";
    const Tslot& sl = m.slots[slot];
    // Each designation loses its trailing blanks and is padded on the left to 5 characters counted
    // in UTF-8 characters, not bytes, so Cyrillic designations line up as Latin ones do.
    for (int k = 1; k <= nvis_of(m, slot); ++k) {
        std::string d(shown_text(sl.ssym[k].str()));
        while (!d.empty() && d.back() == ' ') d.pop_back();
        while (utf8_length(d) < 5) d.insert(0, " ");
        h += "  " + d;
    }
    return h;
}

std::string archive_value(float v, int dec) {
    std::string s;
    if (std::isnan(v)) {
        s = "Nan";
    } else if (std::isinf(v)) {
        s = v > 0 ? "+Inf" : "-Inf";
    } else {
        char buf[512];
        // Fixed notation with dec decimals, a negative dec read as 0: 7.25 with dec 2 becomes
        // "7.25", then "  7,25" after the padding and comma below.
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v),
                               std::chars_format::fixed, dec < 0 ? 0 : dec);
        s.assign(buf, r.ptr);
    }
    if (s.size() < 6) s.insert(0, 6 - s.size(), ' ');
    // Fixed notation of a large float can run long, so the text is cut to 20 characters.
    if (s.size() > 20) s.resize(20);
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

void arline(ArchiveStore& st, const DeviceModel& m, int slot, int record, const std::string& stamp,
            const float* values, int nvalues) {
    std::string line = stamp;
    const int v = nvis_of(m, slot);
    // Only values up to the least of nvalues, kSensors and the type's nvis are written, each
    // behind one blank.
    for (int k = 1; k <= nvalues && k <= kSensors; ++k)
        if (k <= v) line += " " + archive_value(values[k - 1], m.slots[slot].dec[k]);
    // Every tenth record carries its number behind three blanks, so record 20 ends in "   20";
    // parse_archive_line drops that marker by the same three blanks.
    if (record % 10 == 0) line += "   " + std::to_string(record);
    st.lines.push_back(std::move(line));
    ++st.line_count;
}

bool arkat(const ArchiveStore& st, const DeviceModel& m, int slot, ArchiveWindows& w) {
    const Tslot& sl = m.slots[slot];
    const std::string probe = archive_path(st, sl, "N.$$$");
    // On failure the operator is asked to create the folder and, once it is made, the probe is
    // tried again, so a folder that still takes no file leads to the question again.
    for (;;) {
        // The probe is always a new file: it never follows a link, opens nothing that is
        // already there and never waits on a FIFO, so whatever stands under its name is left
        // as it is.
        int fd = ::open(probe.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        std::string made = probe;
        // A file already under the probe name is left alone; a unique name that mkstemp makes from
        // it tests the folder instead.
        if (fd < 0 && errno == EEXIST) {
            made = probe + ".XXXXXX";
            fd = ::mkstemp(made.data());
        }
        // The probe is removed at once: only whether a file could be made matters.
        if (fd >= 0) {
            ::close(fd);
            ::unlink(made.c_str());
            return true;
        }
        // Any failure of the probe, not only a missing folder, leads to this question; a no gives
        // false.
        if (!w.ask_yes_no(missing_folder_question(st, sl))) return false;
        if (!make_folder(folder_path(st, sl))) {
            w.warn(folder_error(sl));
            return false;
        }
    }
}

bool arkat_all(const ArchiveStore& st, const DeviceModel& m, const std::vector<int>& slots,
               ArchiveWindows& w) {
    // Each missing folder once, with the first instrument that keeps its archive there.
    std::vector<std::pair<std::string, int>> missing;
    for (int slot : slots) {
        // Slots outside 1..kSlots are skipped rather than indexed.
        if (slot < 1 || slot > kSlots) continue;
        const std::string folder = folder_path(st, m.slots[slot]);
        struct stat info;
        // A folder whose stat fails for any reason counts as missing.
        if (::stat(folder.c_str(), &info) == 0) continue;
        bool named = false;
        for (const auto& f : missing) named = named || f.first == folder;
        if (!named) missing.emplace_back(folder, slot);
    }
    if (missing.empty()) return true;
    std::string question;
    // A single missing folder gets the same question arkat asks.
    if (missing.size() == 1) {
        question = missing_folder_question(st, m.slots[missing[0].second]);
    } else {
        question = "Каталогов для хранения данных не существует:\n";
        for (const auto& [folder, slot] : missing)
            question += folder + " (контроллер " + m.slots[slot].name.str() + ")\n";
        question += "Создать их?";
    }
    if (!w.ask_yes_no(question)) return false;
    // The first folder that cannot be made ends the check with its warning; folders made before it
    // stay.
    for (const auto& [folder, slot] : missing) {
        if (!make_folder(folder)) {
            w.warn(folder_error(m.slots[slot]));
            return false;
        }
    }
    return true;
}

Status arsave(const ArchiveStore& st, const std::string& path) {
    std::string out;
    for (const auto& l : st.lines) {
        // Each line is converted to Windows-1251 and ended with CR LF, the form arload reads back.
        out += utf8_to_cp1251(l);
        out += "\r\n";
    }
    return write_file_atomic(path, out);
}

std::string rescue_file_name(int slot, const std::string& default_name) {
    std::string day = default_name;
    // Only a ".txt" ending is cut: "0503.txt" gives "0503".
    if (day.size() > 4 && day.compare(day.size() - 4, 4, ".txt") == 0) day.resize(day.size() - 4);
    return "Архив прибора " + std::to_string(slot) + " за " + day +
           " - каталог данных недоступен.txt";
}

bool arautosave(ArchiveStore& st, const DeviceModel& m, int slot, ArchiveWindows& w) {
    // Outside a receive-all run or with autosave off there is nothing to write, and that counts as
    // success.
    if (!st.receive_all || st.autosave_off) return true;
    const Tslot& sl = m.slots[slot];
    const std::string path = archive_path(st, sl, st.default_name);
    bool ok = true;
    // A list of fewer than two lines is not written and counts as success.
    if (st.line_count >= 2) {
        // Why the records did not reach the data folder; empty while they did.
        std::string failure;
        // Each pass writes the list; a missing folder is offered, made and the write tried again,
        // while every other outcome ends the loop with its reason in failure.
        for (;;) {
            Status s = arsave(st, path);
            if (s) break;
            // A missing folder may be created; any other failure is reported as it is.
            struct stat info;
            const std::string folder = folder_path(st, sl);
            // When the folder exists the write failed for another reason, which is reported as it
            // is.
            if (::stat(folder.c_str(), &info) == 0) {
                failure = s.error();
                break;
            }
            if (!w.ask_yes_no(missing_folder_question(st, sl))) {
                failure = "Каталог " + sl.data_dir.str() + " не создан.";
                break;
            }
            if (!make_folder(folder)) {
                failure = "Ошибка создания каталога " + sl.data_dir.str() + ": " +
                          errno_text(errno) + ".";
                break;
            }
        }
        if (!failure.empty()) {
            ok = false;
            // The transfer took minutes and the instrument may be erased next: the records are
            // kept beside the object file rather than lost.
            auto kept = keep_records(st, slot);
            if (kept)
                w.warn(failure + " Принятые записи (" + std::to_string(st.line_count) +
                       ") сохранены в файле " + *kept +
                       "; перенесите его в каталог данных под "
                       "именем " +
                       st.default_name + ".");
            else
                w.warn(failure + " Принятые записи сохранить не удалось: " + kept.error());
        }
    }
    // False only when a list of two or more lines did not reach the data folder, whether or not it
    // was kept beside the object file.
    return ok;
}

namespace {
// Days from 1899-12-30 to a civil date (proleptic Gregorian).
double days_from_civil(int y, int m, int d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long days_1970 = static_cast<long>(era) * 146097 + static_cast<long>(doe) - 719468;
    // The same March-based count as in the history; 25569 moves day 0 from 1970-01-01 to
    // 1899-12-30, so 1970-01-01 gives 25569.
    return static_cast<double>(days_1970 + 25569);
}

bool two_digits(std::string_view s, std::size_t at, int& out) {
    // The bounds check comes first so a short text is never indexed past its end.
    if (at + 2 > s.size()) return false;
    if (s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return false;
    out = (s[at] - '0') * 10 + (s[at + 1] - '0');
    return true;
}
}  // namespace

bool parse_stamp(std::string_view s, double& days) {
    int d, mo, y, h, mi, sec = 0;
    // The stamp is "dd.mm.yy  hh:mm" with two blanks at 8 and 9; the length check after the first
    // field covers every single index up to 14.
    if (!two_digits(s, 0, d) || s.size() < 15 || s[2] != '.' || !two_digits(s, 3, mo) ||
        s[5] != '.' || !two_digits(s, 6, y) || s[8] != ' ' || s[9] != ' ' ||
        !two_digits(s, 10, h) || s[12] != ':' || !two_digits(s, 13, mi))
        return false;
    // Seconds are read only when position 15 holds ':' and the text has room for them; otherwise
    // position 15 starts the values.
    if (s.size() >= 18 && s[15] == ':' && !two_digits(s, 16, sec)) return false;
    // Two-digit years pivot at 80: "05" gives 2005, "95" gives 1995.
    const int year = y < 80 ? 2000 + y : 1900 + y;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // February 29 passes only in a leap year; hours, minutes and seconds outside a day are
    // refused.
    if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] + (mo == 2 && leap) || h > 23 || mi > 59 ||
        sec > 59)
        return false;
    // The time of day is a fraction: "05.03.24  12:00" gives the day of 2024-03-05 plus 0.5.
    days = days_from_civil(year, mo, d) + (h * 3600 + mi * 60 + sec) / 86400.0;
    return true;
}

int archive_nvis(const DeviceModel& m, int slot) {
    return nvis_of(m, slot);
}

namespace {
bool archive_number(std::string t, double& x) {
    // The texts archive_value writes for NaN and infinities are read back first.
    if (t == "Nan") {
        x = std::nan("");
        return true;
    }
    if (t == "+Inf" || t == "-Inf") {
        x = t[0] == '+' ? HUGE_VAL : -HUGE_VAL;
        return true;
    }
    for (char& c : t)
        if (c == ',') c = '.';
    // The comma returns to a point and a leading '+' is dropped before from_chars, which accepts
    // neither.
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    // The last character must be a digit, so texts such as "1." or "inf" are refused.
    if (t.empty() || !(std::isdigit(static_cast<unsigned char>(t.back())))) return false;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), x);
    // The whole text must be consumed: "7.2.5" fails.
    return ec == std::errc() && p == t.data() + t.size();
}

}  // namespace

Result<ArchiveLine> parse_archive_line(const std::string& line, int nvis) {
    ArchiveLine out;
    if (!parse_stamp(line, out.row.t))
        return Error{"'" + line.substr(0, 18) + "' не является правильной датой и временем"};
    // The texts behind the stamp, each with the blanks in front of it.
    struct Token {
        std::size_t blanks;
        std::string text;
    };
    std::vector<Token> tokens;
    // Values start after the seconds when the stamp has them, else after the minutes, as
    // parse_stamp read it.
    std::size_t at = line.size() >= 18 && line[15] == ':' ? 18 : 15;
    while (at < line.size()) {
        const std::size_t from = at;
        while (at < line.size() && line[at] == ' ') ++at;
        if (at == line.size()) break;
        std::size_t e = line.find(' ', at);
        if (e == std::string::npos) e = line.size();
        // Each token keeps how many blanks stood before it, which tells the record-number marker
        // from a value.
        tokens.push_back({at - from, line.substr(at, e - at)});
        at = e;
    }
    const auto n = static_cast<std::size_t>(nvis);
    if (tokens.size() > n) {
        // One more text is allowed: the record-number marker, three blanks and a number.
        const Token& last = tokens.back();
        // With nvis 2, "05.03.24  12:00   7,25  20,10   30" gives three tokens, the last behind
        // three blanks and all digits, so it is dropped as the marker.
        const bool marker = tokens.size() == n + 1 && last.blanks == 3 &&
                            last.text.find_first_not_of("0123456789") == std::string::npos;
        if (!marker)
            return Error{"значений больше, чем показывает прибор (" + std::to_string(nvis) +
                         "): файл другого прибора?"};
        tokens.pop_back();
    }
    for (int k = 1; k <= nvis; ++k) {
        std::string t = static_cast<std::size_t>(k) <= tokens.size() ? tokens[k - 1].text : "";
        double x = 0;
        // A missing value reads as 0 with an empty text; a present one must be a number.
        if (!t.empty() && !archive_number(t, x))
            return Error{"значение " + std::to_string(k) + " '" + t + "' не является числом"};
        out.row.v[k] = x;
        for (char& c : t)
            if (c == ',') c = '.';
        out.texts.push_back(t);
    }
    return out;
}

Result<ParsedArchive> parse_archive_text(const std::string& text, int nvis, std::size_t max_rows) {
    ParsedArchive out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A last line without LF still counts, and a text ending in LF yields no empty last line;
        // a CR before the LF is dropped below.
        std::size_t end = text.find('\n', pos);
        std::string line =
            text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto l = parse_archive_line(line, nvis);
        // The first wrong line ends the read; lines are counted from 1, as the operator sees them.
        if (!l) return Error{"Строка " + std::to_string(out.lines.size() + 1) + ": " + l.error()};
        // Only the first max_rows lines become chart rows, yet every line is kept.
        if (out.rows.size() < max_rows) out.rows.push_back(l->row);
        out.lines.push_back(std::move(line));
    }
    return out;
}

Result<bool> arload(ArchiveStore& st, const DeviceModel& m, int slot, const std::string& file) {
    // The target changes even when the file is missing or refused.
    st.target = static_cast<uint8_t>(slot);
    const std::string path = archive_path(st, m.slots[slot], file);
    if (!file_exists(path)) return false;
    auto bytes = read_file(path);
    if (!bytes) return Error{bytes.error()};
    // The file is read as Windows-1251, as arsave writes it, and parsed whole before the store is
    // touched, so a refused file leaves the list and chart as they were.
    auto parsed = parse_archive_text(cp1251_to_utf8(std::string(bytes->begin(), bytes->end())),
                                     nvis_of(m, slot));
    if (!parsed) return Error{"Файл " + path + " не принят. " + parsed.error()};
    st.lines = std::move(parsed->lines);
    st.line_count = static_cast<int32_t>(st.lines.size());
    st.chart = std::move(parsed->rows);
    st.chart_rows = static_cast<int32_t>(st.chart.size());
    return true;
}

std::vector<int> artoday_slots(const ArchiveStore& st, const DeviceModel& m) {
    std::vector<int> out;
    // Only slots 1..kvo, at most kSlots, with poll set to 1 and today's file present, in slot
    // order.
    for (int s = 1; s <= m.obj.kvo && s <= kSlots; ++s)
        if (m.slots[s].poll == 1 && file_exists(archive_path(st, m.slots[s], st.default_name)))
            out.push_back(s);
    return out;
}

std::vector<std::string> artoday(const ArchiveStore& st, const DeviceModel& m) {
    std::vector<std::string> out;
    for (int s : artoday_slots(st, m)) out.push_back(m.slots[s].name.str());
    return out;
}

}  // namespace kalvor
