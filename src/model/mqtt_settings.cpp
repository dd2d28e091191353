// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/mqtt_settings.h"

#include <charconv>

namespace kalvor {

namespace {
// The whole text must be the integer. from_chars stops at the first non-digit, and the end check
// rejects "12a". A leading blank or '+' also fails.
std::optional<int> whole(const std::string& v, int lo, int hi) {
    int n = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || p != v.data() + v.size() || n < lo || n > hi) return std::nullopt;
    return n;
}
std::string range(int lo, int hi) {
    return "ждёт целое от " + std::to_string(lo) + " до " + std::to_string(hi);
}
}  // namespace

std::optional<std::string> set_mqtt_key(MqttSettings& s, const std::string& key,
                                        const std::string& value) {
    // Member pointers let one loop parse and range-check every integer key.
    struct Number {
        const char* key;
        int MqttSettings::*field;
        int lo, hi;
    };
    static const Number kNumbers[] = {{"port", &MqttSettings::port, 1, 65535},
                                      {"qos", &MqttSettings::qos, 0, 2},
                                      {"queue_limit", &MqttSettings::queue_limit, 1, 1000000},
                                      {"keepalive", &MqttSettings::keepalive, 5, 3600}};
    for (const Number& n : kNumbers) {
        if (key != n.key) continue;
        // A bad value returns before the assignment, so the field keeps its previous value.
        auto v = whole(value, n.lo, n.hi);
        if (!v) return "[mqtt] " + key + " " + range(n.lo, n.hi) + ", а не «" + value + "»";
        s.*n.field = *v;
        return std::nullopt;
    }
    // The text keys are stored as given without a check. An empty host turns publishing off.
    if (key == "host")
        s.host = value;
    else if (key == "client_id")
        s.client_id = value;
    else if (key == "topic_prefix") {
        // The prefix is refused when it is empty, holds a '+' or '#', or begins or ends with '/'.
        // "plant/kalvor" passes; "plant/" does not.
        if (value.empty() || value.find_first_of("+#") != std::string::npos ||
            value.front() == '/' || value.back() == '/')
            return "[mqtt] topic_prefix не может быть пустым, содержать + или # и начинаться "
                   "или кончаться на /";
        s.topic_prefix = value;
    } else if (key == "user")
        s.user = value;
    else if (key == "password_file")
        s.password_file = value;
    else if (key == "ca_file")
        s.ca_file = value;
    else
        return "неизвестный параметр [mqtt] " + key;
    return std::nullopt;
}

}  // namespace kalvor
