// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/mqtt_link.h"

#include <iostream>

#include "cli/commands.h"

namespace kalvor::cli {

// A null publisher means nothing is published, which counts as success. Anything still queued or
// in flight after the flush counts as lost, and so do messages dropped from the queue. The
// publisher is reset either way.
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
    // A failed line keeps its own code. For example, rc 1 with failed publishing stays 1, while rc
    // 0 with failed publishing becomes kExitNotPublished.
    if (!failed || rc != 0) return rc;
    std::cerr << "kalvorctl: работа на линии выполнена, но публикация в MQTT не удалась (код "
              << kExitNotPublished << ")\n";
    return kExitNotPublished;
}

}  // namespace kalvor::cli
