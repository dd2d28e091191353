// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqtt/mqtt_payloads.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "archive/archive_csv.h"
#include "comm/instrument_cmds.h"
#include "model/one_based.h"

namespace kalvor {

namespace {
using nlohmann::json;

// The float as the shortest decimal that reads back to it; null when it is no number.
json number(float f) {
    // to_chars without a precision writes the shortest text that reads back to the same float.
    // Reading that text as a double gives 0.1 for 0.1f, where a direct conversion would give
    // 0.100000001490116.
    if (!std::isfinite(f)) return nullptr;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    double d = 0;
    std::from_chars(buf, r.ptr, d);
    return d;
}

std::string offset_text(long gmtoff) {
    char buf[48];
    // Example: gmtoff -12600 gives "-03:30". The sign is taken first; then 12600/3600 = 3 hours
    // and 12600/60 = 210, 210 % 60 = 30 minutes, both from the absolute value.
    const long a = gmtoff < 0 ? -gmtoff : gmtoff;
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", gmtoff < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    return buf;
}

json head(const DeviceModel& m, int slot, const std::string& time) {
    return json{{"time", time},
                {"object", m.obj.name},
                {"instrument", slot},
                {"name", m.slots[slot].name.str()},
                {"type", m.comp[slot].type()}};
}

std::string trimmed(const std::string& t) {
    // Only spaces are trimmed; an all-space text gives an empty string.
    const auto b = t.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : t.substr(b, t.find_last_not_of(' ') - b + 1);
}

int shown_sensors(const DeviceModel& m, int slot) {
    // The type's nvis, capped at kSensors, sets how many sensors a reading reports.
    const int nvis = m.types[numtip(m, slot)].nvis;
    return nvis > kSensors ? kSensors : nvis;
}
}  // namespace

std::string iso_local(std::time_t t) {
    std::tm tm{};
    // The offset comes from the same conversion, so it is the one in force at t, daylight saving
    // included.
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf + offset_text(tm.tm_gmtoff);
}

std::string iso_local_ms(int64_t wall_ms) {
    // Rounded to the nearest second: 1499 ms gives 1 s and 1500 gives 2 s; negative times count as
    // the epoch.
    return iso_local(static_cast<std::time_t>((std::max<int64_t>(0, wall_ms) + 500) / 1000));
}

std::string iso_local_days(double days) {
    const std::string wall = iso_time(days);
    std::tm tm{};
    // The wall-clock text is parsed back into fields; if it does not yield six numbers, it is
    // returned without an offset.
    if (std::sscanf(wall.c_str(), "%d-%d-%dT%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
        return wall;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;  // the offset in force at that wall time
    // mktime fills tm_gmtoff for that local time; if it fails, the time is sent without an offset.
    if (std::mktime(&tm) == static_cast<std::time_t>(-1)) return wall;
    return wall + offset_text(tm.tm_gmtoff);
}

std::string reading_payload(const DeviceModel& m, int slot, int status, const std::string& time) {
    const Tslot& sl = m.slots[slot];
    json sensors = json::array();
    for (int k = 1; k <= shown_sensors(m, slot); ++k) {
        const float v = sl.val[k];
        // NaN means no value. A value below por_min is low and one above por_max is high; a value
        // equal to either threshold counts as normal.
        const char* state = std::isnan(v)       ? "no_value"
                            : v < sl.por_min[k] ? "low"
                            : v > sl.por_max[k] ? "high"
                                                : "normal";
        sensors.push_back(json{{"sensor", k},
                               {"signal", sl.signame[k].str()},
                               {"value", number(v)},
                               {"decimals", sl.dec[k]},
                               {"text", trimmed(format_value(v, sl.dec[k]))},
                               {"threshold", state}});
    }
    json j = head(m, slot, time);
    j["status"] = status;
    // Bit 0 of the status is reported as the alarm.
    j["alarm"] = (status & 1) != 0;
    j["sensors"] = std::move(sensors);
    // The replace handler turns invalid UTF-8 in names into replacement characters instead of
    // throwing.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string state_payload(const DeviceModel& m, int slot, const std::string& state,
                          const std::string& time) {
    json j = head(m, slot, time);
    j["state"] = state;
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string station_payload(const DeviceModel* m, const std::string& state,
                            const std::string& time) {
    // The object is left out when there is no model, and the time when it is empty.
    json j{{"state", state}};
    if (m) j["object"] = m->obj.name;
    if (!time.empty()) j["time"] = time;
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {
// The record lines of the store that read as archive lines of the slot.
std::vector<ArchiveLine> records_of(const DeviceModel& m, int slot, const ArchiveStore& st) {
    std::vector<ArchiveLine> out;
    const int nvis = archive_nvis(m, slot);
    // Only the first line_count lines count, capped at what the store holds, and a negative
    // line_count counts as zero. Lines that do not parse with the slot's nvis are skipped.
    const std::size_t n = std::min<std::size_t>(st.lines.size(), std::max(st.line_count, 0));
    for (std::size_t i = 0; i < n; ++i)
        if (auto l = parse_archive_line(st.lines[i], nvis)) out.push_back(std::move(*l));
    return out;
}
}  // namespace

std::string archive_payload(const DeviceModel& m, int slot, const ArchiveStore& st,
                            const std::string& file, const std::string& time) {
    const auto recs = records_of(m, slot, st);
    json j = head(m, slot, time);
    // "records" is the store's line_count, not the number parsed; first and last come from parsed
    // records only and are null when there is none.
    j["records"] = st.line_count;
    j["bad_records"] = st.bad;
    j["file"] = file;
    if (recs.empty()) {
        j["first"] = nullptr;
        j["last"] = nullptr;
    } else {
        j["first"] = iso_local_days(recs.front().row.t);
        j["last"] = iso_local_days(recs.back().row.t);
    }
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::vector<std::string> archive_record_batches(const DeviceModel& m, int slot,
                                                const ArchiveStore& st, std::size_t batch) {
    const auto recs = records_of(m, slot, st);
    std::vector<std::string> out;
    // A batch of 0 is taken as 1 so that the loop advances.
    if (batch == 0) batch = 1;
    for (std::size_t first = 0; first < recs.size(); first += batch) {
        json rows = json::array();
        for (std::size_t i = first; i < recs.size() && i < first + batch; ++i) {
            json values = json::array();
            for (const std::string& t : recs[i].texts) {
                double d = 0;
                // A text must parse whole as a finite number: "12.5" gives 12.5, while "12.5x" or
                // "nan" gives null.
                auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
                values.push_back(ec == std::errc() && p == t.data() + t.size() && std::isfinite(d)
                                     ? json(d)
                                     : json(nullptr));
            }
            rows.push_back(json{{"time", iso_local_days(recs[i].row.t)}, {"values", values}});
        }
        // first_record is 1-based: with a batch of 100, the second message has first_record 101.
        // Total counts parsed records, not store lines.
        out.push_back(json{
            {"object", m.obj.name},
            {"instrument", slot},
            {"name", m.slots[slot].name.str()},
            {"first_record", first + 1},
            {"total", recs.size()},
            {"records",
             rows}}.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    return out;
}

}  // namespace kalvor
