// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqtt/mqtt_topics.h"

namespace kalvor {

namespace {
// Length of the valid UTF-8 sequence at s[i], or 0 when the byte does not start one.
std::size_t utf8_length(std::string_view s, std::size_t i) {
    // The lead byte sets the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
    // four. Each continuation byte must be 10xxxxxx. A stray continuation byte or a sequence cut
    // short gives 0.
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 0;
    return n;
}
}  // namespace

std::string topic_level(std::string_view name, std::string_view fallback) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t n = utf8_length(name, i);
        const auto c = static_cast<unsigned char>(name[i]);
        // Invalid bytes, control characters, '/', '+' and '#' each become one '_', so a name can
        // add neither levels nor wildcards. For example, "Boiler/1" gives "Boiler_1".
        if (n == 0 || c < 0x20 || c == 0x7F || c == '/' || c == '+' || c == '#') {
            out += '_';
            i += n ? n : 1;
            continue;
        }
        out.append(name.substr(i, n));
        i += n;
    }
    // Spaces are trimmed at both ends. An empty or all-space name gives the fallback.
    const auto b = out.find_first_not_of(' ');
    if (b == std::string::npos) return std::string(fallback);
    out = out.substr(b, out.find_last_not_of(' ') - b + 1);
    // MQTT reserves topics starting with '$' for the broker.
    if (out.front() == '$') out.front() = '_';
    return out;
}

std::string instrument_level(const DeviceModel& m, int slot) {
    // A repeated name gets its slot appended: if slots 1 and 3 are both "Pump", slot 3 becomes
    // "Pump-3". An unnamed slot falls back to its number.
    auto plain = [&](int s) { return topic_level(m.slots[s].name.str(), std::to_string(s)); };
    const std::string mine = plain(slot);
    for (int s = 1; s < slot; ++s)
        if (plain(s) == mine) return mine + "-" + std::to_string(slot);
    return mine;
}

std::string object_topic(const std::string& prefix, const DeviceModel& m) {
    return prefix + "/" + topic_level(m.obj.name, "object");
}

std::string instrument_topic(const std::string& prefix, const DeviceModel& m, int slot,
                             std::string_view leaf) {
    return object_topic(prefix, m) + "/" + instrument_level(m, slot) + "/" + std::string(leaf);
}

std::string station_topic(const std::string& prefix, const std::string& client_id) {
    return prefix + "/station/" + topic_level(client_id, "client");
}

}  // namespace kalvor
