#include "cli/mqtt_link.h"

#include <iostream>

#include "cli/commands.h"

namespace kalvor::cli {

std::unique_ptr<MqttPublisher> start_publishing(const Station& st, bool& failed) {
    const MqttSettings& s = st.install.mqtt;
    if (!s.enabled()) return nullptr;
    auto p = MqttPublisher::start(s, st.model, mqtt_client_id(s, "ctl"));
    if (!p) {
        std::cerr << "kalvorctl: " << p.error() << "; команда выполняется без публикации\n";
        failed = true;
        return nullptr;
    }
    return std::move(*p);
}

bool finish_publishing(std::unique_ptr<MqttPublisher>& p) {
    if (!p) return true;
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
    return all && c.dropped == 0;
}

int with_publishing(int rc, bool failed) {
    if (!failed || rc != 0) return rc;
    std::cerr << "kalvorctl: работа на линии выполнена, но публикация в MQTT не удалась (код "
              << kExitNotPublished << ")\n";
    return kExitNotPublished;
}

}  // namespace kalvor::cli
