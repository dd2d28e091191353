// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/graph_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "archive/archive_csv.h"
#include "archive/archive_store.h"
#include "model/file_io.h"

namespace kalvor {

namespace {
int nvis_of(const DeviceModel& m, int slot) {
    return archive_nvis(m, slot);
}

template <typename Take>
std::vector<GraphColumn> columns_of(const DeviceModel& m, Take take) {
    std::vector<GraphColumn> out;
    const int n = std::min<int>(m.obj.kvo, kSlots);
    for (int s = 1; s <= n; ++s) {
        if (!take(s)) continue;
        for (int k = 1; k <= nvis_of(m, s); ++k) {
            if (static_cast<int>(out.size()) == kGraphColumns) return out;
            out.push_back({s, k});
        }
    }
    return out;
}

char* put2(char* p, int v) {
    *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
    return p;
}

// The value of the file, right-aligned in a field of 6 characters (wider when needed), `dec`
// decimals, decimal comma, through integer arithmetic for the common case of a moderate value.
// The scaled value is exact to well under 1e-6, so away from a rounding tie the result is the
// correctly rounded one; near a tie (and for large values or many decimals) it gives up and
// the caller uses std::to_chars, which rounds the binary value exactly.
inline bool fast_fixed(double x, int dec, char*& out) {
    static const double kPow[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
    if (dec < 0 || dec > 6) return false;
    const double scaled = std::fabs(x) * kPow[dec];
    if (!(scaled < 1e9)) return false;
    // The integer part by truncation (the floor of a value >= 0) and the fraction exactly.
    auto n = static_cast<unsigned>(scaled);
    const double frac = scaled - static_cast<double>(n);
    if (std::fabs(frac - 0.5) < 1e-6) return false;
    n += frac > 0.5 ? 1 : 0;
    // Built from the right up to buf + 16, on a field of blanks: the decimals, the comma, at
    // least one integer digit, the sign. The field's 16 bytes are copied at once; the output
    // has room for them, and what lies past the value is written over by what follows.
    char buf[32];
    std::memset(buf, ' ', sizeof buf);
    char* const end = buf + 16;
    char* q = end;
    static const char* const kPairs =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    int i = dec;
    for (; i >= 2; i -= 2) {
        q -= 2;
        std::memcpy(q, kPairs + 2 * (n % 100), 2);
        n /= 100;
    }
    if (i == 1) {
        *--q = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    if (dec > 0) *--q = ',';
    while (n >= 100) {
        q -= 2;
        std::memcpy(q, kPairs + 2 * (n % 100), 2);
        n /= 100;
    }
    if (n >= 10) {
        q -= 2;
        std::memcpy(q, kPairs + 2 * n, 2);
    } else {
        *--q = static_cast<char>('0' + n);
    }
    // A negative value that rounds to zero keeps its sign, as std::to_chars writes it.
    if (std::signbit(x)) *--q = '-';
    const auto width = std::max<std::size_t>(6, static_cast<std::size_t>(end - q));
    std::memcpy(out, end - width, 16);
    out += width;
    return true;
}

// A value of the file: right-aligned in 6 characters (wider when needed), `dec` decimals,
// decimal comma; "Nan", "+Inf", "-Inf".
char* put_value(char* p, double x, int dec) {
    if (fast_fixed(x, dec, p)) return p;
    char buf[400];
    char* e;
    if (std::isnan(x)) {
        std::memcpy(buf, "Nan", 3);
        e = buf + 3;
    } else if (std::isinf(x)) {
        std::memcpy(buf, x > 0 ? "+Inf" : "-Inf", 4);
        e = buf + 4;
    } else {
        auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed,
                               std::clamp(dec, 0, 20));
        e = r.ec == std::errc() ? r.ptr : buf;
    }
    const std::size_t n = static_cast<std::size_t>(e - buf);
    for (std::size_t i = n; i < 6; ++i) *p++ = ' ';
    for (std::size_t i = 0; i < n; ++i) *p++ = buf[i] == '.' ? ',' : buf[i];
    return p;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// A plain decimal "[-+]digits[,digits]" of at most 15 digits: the digits as an integer are exact,
// and one division by an exact power of ten rounds correctly, as std::from_chars would.
bool fast_decimal(std::string_view tok, double& x) {
    static const double kPow[] = {1,   1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::size_t i = 0;
    bool neg = false;
    if (i < tok.size() && (tok[i] == '-' || tok[i] == '+')) neg = tok[i++] == '-';
    unsigned long long m = 0;
    int digits = 0, decimals = 0;
    bool point = false;
    for (; i < tok.size(); ++i) {
        const char c = tok[i];
        if (c >= '0' && c <= '9') {
            m = m * 10 + static_cast<unsigned>(c - '0');
            ++digits;
            decimals += point;
        } else if ((c == ',' || c == '.') && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (digits == 0 || digits > 15) return false;
    x = static_cast<double>(m) / kPow[decimals];
    if (neg) x = -x;
    return true;
}

double value_of(std::string_view tok) {
    double fast = 0;
    if (fast_decimal(tok, fast)) return fast;
    if (tok == "Nan") return std::nan("");
    if (tok == "+Inf") return HUGE_VAL;
    if (tok == "-Inf") return -HUGE_VAL;
    char buf[64];
    if (tok.empty() || tok.size() >= sizeof buf) return 0;
    std::size_t n = 0;
    for (char c : tok) buf[n++] = c == ',' ? '.' : c;
    const char* b = buf;
    if (*b == '+') ++b;
    double x = 0;
    auto r = std::from_chars(b, buf + n, x);
    if (r.ec != std::errc() || r.ptr != buf + n) return 0;
    return x;
}

// The value of the token that starts at line[i] (the token runs to the next blank), as
// value_of reads it; i moves past the token. A plain decimal is read as it is scanned.
double token_value(std::string_view line, std::size_t& i) {
    static const double kPow[] = {1,   1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* const s = line.data();
    const std::size_t n = line.size(), b = i;
    std::size_t k = i;
    bool neg = false;
    if (k < n && (s[k] == '-' || s[k] == '+')) neg = s[k++] == '-';
    unsigned long long m = 0;
    int digits = 0, decimals = 0;
    bool point = false;
    for (; k < n; ++k) {
        const char c = s[k];
        const auto d = static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
        if (d < 10) {
            m = m * 10 + d;
            ++digits;
            decimals += point;
        } else if ((c == ',' || c == '.') && !point) {
            point = true;
        } else {
            break;
        }
    }
    if ((k == n || is_blank(s[k])) && digits > 0 && digits <= 15) {
        i = k;
        const double x = static_cast<double>(m) / kPow[decimals];
        return neg ? -x : x;
    }
    while (k < n && !is_blank(s[k])) ++k;
    i = k;
    return value_of(line.substr(b, k - b));
}

// "dd.mm.yy" and "h:mm:ss" (or "h:mm") as days; false when not a date-time.
bool date_time_of(std::string_view date, std::string_view time, double& days) {
    if (date.size() != 8) return false;
    char stamp[18];
    std::memcpy(stamp, date.data(), 8);
    stamp[8] = stamp[9] = ' ';
    std::size_t n = 10;
    if (time.size() >= 2 && time[1] == ':') stamp[n++] = '0';
    if (n + time.size() != 15 && n + time.size() != 18) return false;
    std::memcpy(stamp + n, time.data(), time.size());
    return parse_stamp(std::string_view(stamp, n + time.size()), days);
}

// Runs `second` on a thread of its own while `first` runs on this one; false, with nothing run,
// when no thread can be had. An exception of either is passed on once both are done.
template <typename First, typename Second>
bool on_two_cores(First first, Second second) {
    std::exception_ptr failed;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                second();
            } catch (...) {
                failed = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        return false;
    }
    try {
        first();
    } catch (...) {
        worker.join();
        throw;
    }
    worker.join();
    if (failed) std::rethrow_exception(failed);
    return true;
}

// Below this many samples a second thread costs more than it saves.
constexpr int kSplitSamples = 1000;

// The number of lines of a text: each ends at a line feed or at the end of the text.
std::size_t lines_in(std::string_view text) {
    std::size_t n = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const void* f = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        ++n;
        if (f == nullptr) break;
        p = static_cast<const char*>(f) + 1;
    }
    return n;
}
}  // namespace

std::vector<GraphColumn> graph_columns(const DeviceModel& m) {
    return columns_of(m, [&m](int s) { return m.comp[s].poll() != "0"; });
}

std::vector<GraphColumn> selector_columns(const DeviceModel& m) {
    return columns_of(m, [&m](int s) { return m.slots[s].poll == 1; });
}

std::vector<std::string> selector_items(const DeviceModel& m) {
    std::vector<std::string> out;
    for (const GraphColumn& c : selector_columns(m)) {
        // Instruments of one model share their signal names: the instrument's name (its
        // number when it has none) tells them apart.
        std::string name = m.slots[c.slot].name.str();
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (name.empty()) name = std::to_string(c.slot);
        out.push_back(name + ": " + m.slots[c.slot].signame[c.sensor].str());
    }
    return out;
}

std::string stim(const CivilTime& c) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%02d  %02d:%02d:%02d", c.day % 100, c.month % 100,
                  c.year % 100, c.hour % 100, c.minute % 100, c.second % 100);
    return buf;
}

double stim_days(const CivilTime& c) {
    double d = 0;
    parse_stamp(stim(c), d);
    return d;
}

CivilTime civil_of_days(double days) {
    const long long secs = std::llround(days * 86400.0);
    const long long z = (secs >= 0 ? secs : secs - 86399) / 86400 - 25569 + 719468;
    const long long sod = secs - (z - 719468 + 25569) * 86400;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    CivilTime c;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2));
    c.hour = static_cast<int>(sod / 3600);
    c.minute = static_cast<int>(sod / 60 % 60);
    c.second = static_cast<int>(sod % 60);
    return c;
}

GraphCountLayout graph_count_layout(int count) {
    GraphCountLayout l;
    switch (count) {
        case 1:
            l.right_axis = false;
            l.shown[0] = true;
            break;
        case 4:
            l.shown[0] = l.shown[1] = l.shown[3] = l.shown[4] = true;
            l.selector_rows = 2;
            break;
        case 6:
            for (bool& b : l.shown) b = true;
            l.selector_rows = 3;
            break;
        default:
            l.shown[0] = l.shown[3] = true;
            break;
    }
    return l;
}

int graph_count_of_index(int index) {
    static const int kCounts[] = {1, 2, 4, 6};
    return index >= 0 && index < 4 ? kCounts[index] : 2;
}

void graph_axis_from(GraphTable& g, double now) {
    g.axis_min = now;
    g.axis_max = now + kFiveMinutes;
}

void graph_clear(GraphTable& g, double now) {
    g.count = 0;
    graph_axis_from(g, now);
}

GraphStep graph_step(GraphTable& g, const DeviceModel& m, const GraphSettings& s, double now,
                     bool connected, bool poll_cycle, uint16_t fresh) {
    GraphStep r;
    if (!connected) return r;
    // Times are whole seconds; half a second of slack keeps rounding in the day fractions from
    // putting a due sample off by a second.
    constexpr double kSlack = 0.5 / 86400;
    if (now + kSlack >= g.next_autosave) {
        r.autosave = true;
        g.next_autosave = now + s.autosave / 1440.0;
    }
    if (now + kSlack < g.next_sample || !poll_cycle) return r;
    if (g.count < s.records && g.count < kGraphSamples) {
        g.ensure_rows(++g.count);
    } else if (g.count >= 2) {
        std::move(g.t.begin() + 1, g.t.begin() + g.count, g.t.begin());
        std::move(g.fresh.begin() + 1, g.fresh.begin() + g.count, g.fresh.begin());
        std::move(g.v.begin() + kGraphColumns,
                  g.v.begin() + static_cast<std::ptrdiff_t>(g.count) * kGraphColumns, g.v.begin());
        if (g.t[0] > g.axis_min + kFiveMinutes) g.axis_min = g.t[0];
    } else if (g.count == 0) {
        g.ensure_rows(++g.count);
    }
    g.t[static_cast<std::size_t>(g.count - 1)] = now;
    g.fresh[static_cast<std::size_t>(g.count - 1)] = fresh;
    double* row = g.row(g.count);
    std::fill(row, row + kGraphColumns, 0.0);
    int j = 0;
    for (const GraphColumn& c : graph_columns(m))
        row[j++] = static_cast<double>(m.slots[c.slot].val[c.sensor]);
    g.next_sample = now + s.interval / 60.0 / 60.0 / 24.0;
    if (now > g.axis_max) g.axis_max = now + kFiveMinutes;
    r.sampled = true;
    return r;
}

std::vector<int> graph_decimals(const DeviceModel& m) {
    std::vector<int> dec;
    for (const GraphColumn& c : graph_columns(m)) dec.push_back(m.slots[c.slot].dec[c.sensor]);
    return dec;
}

namespace {
// The lines of samples first..last (1-based, inclusive).
std::string graph_lines(const GraphTable& g, int first, int last, int columns,
                        const std::vector<int>& dec) {
    std::string out;
    if (last < first) return out;
    const auto rows = static_cast<std::size_t>(last - first + 1);
    // A value takes at most a sign, 39 integer digits, a comma, 20 decimals and the blank.
    const std::size_t widest_line = 24 + static_cast<std::size_t>(columns) * 64;
    // Most values fill their field of 6: room for that, grown when a line needs more.
    out.resize(rows * (21 + static_cast<std::size_t>(columns) * 8) + widest_line);
    std::size_t used = 0;
    for (int n = first; n <= last; ++n) {
        if (out.size() < used + widest_line)
            out.resize(std::max(out.size() * 2, used + widest_line));
        char* const start = out.data() + used;
        char* p = start;
        const CivilTime c = civil_of_days(g.time(n));
        p = put2(p, c.day);
        *p++ = '.';
        p = put2(p, c.month);
        *p++ = '.';
        p = put2(p, c.year % 100);
        *p++ = ' ';
        p = put2(p, c.hour);
        *p++ = ':';
        p = put2(p, c.minute);
        *p++ = ':';
        p = put2(p, c.second);
        const double* row = g.row(n);
        for (int j = 0; j < columns; ++j) {
            *p++ = ' ';
            const int d = dec[static_cast<std::size_t>(j)];
            if (!fast_fixed(row[j], d, p)) p = put_value(p, row[j], d);
        }
        *p++ = '\r';
        *p++ = '\n';
        used += static_cast<std::size_t>(p - start);
    }
    out.resize(used);
    return out;
}

}  // namespace

namespace {
// The file's text in two pieces, one after the other. A long table is formatted on two cores:
// the second half of the samples on a thread of its own into a buffer of its own.
std::pair<std::string, std::string> graph_pieces(const GraphTable& g, int columns,
                                                 const std::vector<int>& dec) {
    columns = std::clamp(columns, 0, std::min<int>(kGraphColumns, static_cast<int>(dec.size())));
    std::pair<std::string, std::string> out;
    if (g.count < kSplitSamples) {
        out.first = graph_lines(g, 1, g.count, columns, dec);
        return out;
    }
    const int half = g.count / 2;
    if (!on_two_cores([&] { out.first = graph_lines(g, 1, half, columns, dec); },
                      [&] { out.second = graph_lines(g, half + 1, g.count, columns, dec); }))
        out.first = graph_lines(g, 1, g.count, columns, dec);
    return out;
}
}  // namespace

std::string graph_text(const GraphTable& g, int columns, const std::vector<int>& dec) {
    auto [first, second] = graph_pieces(g, columns, dec);
    first += second;
    return first;
}

namespace {
struct LinesRead {
    int rows = 0;
    std::string error;
};

// Reads the lines of `text` into the samples from `first_row` on, at most `room` of them; the
// table has room for them. `first_line` is the number of the text's first line in the file.
LinesRead read_lines(GraphTable& g, std::string_view text, int first_row, int room,
                     int first_line) {
    LinesRead r;
    std::size_t pos = 0;
    int line_no = first_line - 1;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (r.rows == room) break;
        std::size_t i = line.find(' ');
        const std::string_view date = line.substr(0, std::min(i, line.size()));
        i = std::min(i, line.size());
        while (i < line.size() && is_blank(line[i])) ++i;
        std::size_t e = i;
        while (e < line.size() && !is_blank(line[e])) ++e;
        double days = 0;
        if (!date_time_of(date, line.substr(i, e - i), days)) {
            r.error = "Строка " + std::to_string(line_no) + " файла текущего графика: «" +
                      std::string(line.substr(0, 40)) +
                      "» не является правильной датой и временем. Прочитаны строки до неё.";
            break;
        }
        const int n = first_row + r.rows++;
        g.t[static_cast<std::size_t>(n - 1)] = days;
        double* row = g.row(n);
        int j = 0;
        i = e;
        do {
            while (i < line.size() && is_blank(line[i])) ++i;
            const double x = token_value(line, i);
            if (j < kGraphColumns) row[j] = x;
            ++j;
        } while (i + 1 < line.size());
        std::fill(row + std::min(j, kGraphColumns), row + kGraphColumns, 0.0);  // missing values
    }
    return r;
}
}  // namespace

Status graph_read_text(GraphTable& g, std::string_view text) {
    g.count = 0;
    // Each line gives a sample until the first one that is not a date-time, so the table is
    // sized once for the lines there are.
    const int lines = static_cast<int>(std::min<std::size_t>(lines_in(text), kGraphSamples));
    g.ensure_rows(lines);
    std::fill(g.fresh.begin(), g.fresh.end(), GraphTable::kAllFresh);
    LinesRead first, second;
    bool split = false;
    if (lines >= kSplitSamples) {
        // A long file is read on two cores: the lines after the middle on a thread of their
        // own, into the samples after those of the lines before it.
        const std::size_t mid = text.find('\n', text.size() / 2);
        if (mid != std::string_view::npos && mid + 1 < text.size()) {
            const std::string_view a = text.substr(0, mid + 1), b = text.substr(mid + 1);
            const int a_lines = static_cast<int>(lines_in(a));
            if (a_lines < kGraphSamples)
                split = on_two_cores([&] { first = read_lines(g, a, 1, a_lines, 1); },
                                     [&] {
                                         second = read_lines(g, b, a_lines + 1,
                                                             kGraphSamples - a_lines, a_lines + 1);
                                     });
        }
    }
    if (!split) first = read_lines(g, text, 1, kGraphSamples, 1);
    // The second half counts only when the first read to its end.
    if (split && first.error.empty()) {
        g.count = first.rows + second.rows;
        first.error = std::move(second.error);
    } else {
        g.count = first.rows;
    }
    if (g.count > 0) {
        g.axis_max = g.time(g.count) + kFiveMinutes;
        g.axis_min = g.time(1);
    }
    if (!first.error.empty()) return Error{first.error};
    return {};
}

namespace {
// Samples per part of a file written while it is being formatted.
constexpr int kWriteChunk = 500;
}  // namespace

namespace {
// The parts of a file being formatted by two threads and written by a third, in order.
struct PartQueue {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> text;
    std::vector<char> ready;
    bool stop = false;  // a thread failed: the others end at their next part
    std::exception_ptr failed;

    explicit PartQueue(int parts)
        : text(static_cast<std::size_t>(parts)), ready(static_cast<std::size_t>(parts), 0) {}
    void halt(std::exception_ptr e) {
        std::lock_guard lock(m);
        if (e && !failed) failed = e;
        stop = true;
        cv.notify_all();
    }
};
}  // namespace

// A long table is formatted in parts on two cores (this thread the even parts, a worker the
// odd ones) while a third thread writes the parts in order as they become ready. The disk
// works while the rest is formatted, the formatting threads never wait for the disk, and the
// final flush waits only for the last parts.
Status write_graph_file(const std::string& path, const GraphTable& g, int columns,
                        const std::vector<int>& dec) {
    columns = std::clamp(columns, 0, std::min<int>(kGraphColumns, static_cast<int>(dec.size())));
    AtomicFile file(path);
    if (Status r = file.begin(); !r) return r;
    const int parts = (g.count + kWriteChunk - 1) / kWriteChunk;
    auto format = [&](int k) {
        const int first = k * kWriteChunk + 1;
        return graph_lines(g, first, std::min(g.count, first + kWriteChunk - 1), columns, dec);
    };
    auto one_by_one = [&]() -> Status {
        for (int k = 0; k < std::max(parts, 1); ++k)
            if (Status r = file.append(format(k)); !r) return r;
        return file.commit();
    };
    if (g.count < kSplitSamples) return one_by_one();

    PartQueue q(parts);
    auto formatter = [&](int from) {
        try {
            for (int k = from; k < parts; k += 2) {
                {
                    std::lock_guard lock(q.m);
                    if (q.stop) return;
                }
                std::string t = format(k);
                std::lock_guard lock(q.m);
                q.text[static_cast<std::size_t>(k)] = std::move(t);
                q.ready[static_cast<std::size_t>(k)] = 1;
                q.cv.notify_all();
            }
        } catch (...) {
            q.halt(std::current_exception());
        }
    };
    Status written;
    auto writer = [&] {
        for (int k = 0; k < parts; ++k) {
            std::string t;
            {
                std::unique_lock lock(q.m);
                q.cv.wait(lock, [&] { return q.stop || q.ready[static_cast<std::size_t>(k)]; });
                if (!q.ready[static_cast<std::size_t>(k)]) return;
                t = std::move(q.text[static_cast<std::size_t>(k)]);
            }
            written = file.append(t);
            if (!written) {
                q.halt(nullptr);
                return;
            }
        }
    };
    std::thread odd, disk;
    try {
        odd = std::thread(formatter, 1);
        disk = std::thread(writer);
    } catch (const std::system_error&) {
        // Not enough threads: stop the one that started and do it all here.
        q.halt(nullptr);
        if (odd.joinable()) odd.join();
        return one_by_one();
    }
    formatter(0);
    odd.join();
    disk.join();
    if (q.failed) std::rethrow_exception(q.failed);
    if (!written) return written;
    return file.commit();
}

Status read_graph_file(const std::string& path, GraphTable& g) {
    g.count = 0;
    if (!file_exists(path)) return {};
    auto bytes = read_file(path);
    if (!bytes) return Error{bytes.error()};
    return graph_read_text(
        g, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

namespace {
std::string csv_cell(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}
}  // namespace

std::string graph_csv(const GraphTable& g, const DeviceModel& m) {
    const auto cols = graph_columns(m);
    std::string out = "Время";
    for (const GraphColumn& c : cols) {
        std::string name = m.slots[c.slot].name.str();
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (!name.empty()) name += ' ';
        out += "," + csv_cell(name + m.slots[c.slot].signame[c.sensor].str());
    }
    out += "\r\n";
    for (int n = 1; n <= g.count; ++n) {
        out += iso_time(g.time(n));
        for (std::size_t j = 0; j < cols.size(); ++j) {
            const double x = g.value(n, static_cast<int>(j) + 1);
            out += ',';
            if (std::isnan(x)) continue;
            if (std::isinf(x)) {
                out += x > 0 ? "inf" : "-inf";
                continue;
            }
            char buf[400];
            auto r =
                std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed,
                              std::clamp<int>(m.slots[cols[j].slot].dec[cols[j].sensor], 0, 20));
            out.append(buf, r.ptr);
        }
        out += "\r\n";
    }
    return out;
}

Status export_graph_csv(const std::string& path, const GraphTable& g, const DeviceModel& m) {
    return write_file_atomic(path, graph_csv(g, m));
}

}  // namespace kalvor
