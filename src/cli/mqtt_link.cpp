#include "cli/mqtt_link.h"

#include <iostream>

namespace kalvor::cli {

std::unique_ptr<MqttPublisher> start_publishing(const Station& st) {
    const MqttSettings& s = st.install.mqtt;
    if (!s.enabled()) return nullptr;
    auto p = MqttPublisher::start(s, st.model, mqtt_client_id(s, "ctl"));
    if (!p) {
        std::cerr << "kalvorctl: " << p.error() << "; команда выполняется без публикации\n";
        return nullptr;
    }
    return std::move(*p);
}

void finish_publishing(std::unique_ptr<MqttPublisher>& p) {
    if (!p) return;
    for (const auto& n : p->service()) std::cerr << "kalvorctl: " << n.text << "\n";
    const bool all = p->flush(5.0);
    const auto c = p->counts();
    if (!all)
        std::cerr << "kalvorctl: MQTT: не отправлено сообщений: " << c.queued + c.in_flight
                  << " (брокер " << p->where() << " не подтвердил их приём)\n";
    if (c.dropped > 0)
        std::cerr << "kalvorctl: MQTT: " << c.dropped
                  << " самых старых сообщений отброшено при переполнении очереди\n";
    p.reset();
}

}  // namespace kalvor::cli
