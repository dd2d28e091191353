// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "[mqtt]" section of kalvor.ini: where readings, instrument states and archive receipts
// are published. Publishing is off while no host is given.
#include <optional>
#include <string>

namespace kalvor {

struct MqttSettings {
    std::string host;  // empty: publishing off
    int port = 1883;
    std::string client_id;                // empty: "kalvor-" and the computer's name
    std::string topic_prefix = "kalvor";  // first level(s) of every topic
    std::string user;
    std::string password_file;  // its first line is the password; never copied anywhere else
    std::string ca_file;        // set: the connection uses TLS and trusts this CA
    int qos = 1;
    int queue_limit = 10000;  // messages held while the broker is away; beyond, the oldest go
    int keepalive = 30;       // seconds

    bool enabled() const { return !host.empty(); }
};

// Applies one "key=value" of the section; the reason when the key is unknown or the value
// is not allowed (the setting then keeps its previous value).
std::optional<std::string> set_mqtt_key(MqttSettings& s, const std::string& key,
                                        const std::string& value);

}  // namespace kalvor
