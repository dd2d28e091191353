// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/background_open.h"

#include <thread>

#include "comm/com_port.h"

namespace kalvor {

std::shared_ptr<BackgroundOpen> BackgroundOpen::start(Opener open, std::function<void()> ready) {
    std::shared_ptr<BackgroundOpen> req(new BackgroundOpen);
    req->ready_ = std::move(ready);
    // The thread keeps the request alive; the caller need not wait for it (a connection that
    // does not answer is given up by the opener's own timeout).
    std::thread([req, open = std::move(open)] { req->finish(open()); }).detach();
    return req;
}

std::shared_ptr<BackgroundOpen> BackgroundOpen::start(const InstallSettings& install,
                                                      int port_number, int speed_index,
                                                      std::function<void()> ready) {
    return start([install, port_number,
                  speed_index] { return open_com_port(install, port_number, speed_index); },
                 std::move(ready));
}

void BackgroundOpen::finish(Opened r) {
    std::lock_guard lock(mu_);
    if (cancelled_) {
        if (r && *r) (*r)->close();
        return;
    }
    outcome_ = std::move(r);
    // Under the lock, so that cancel() waits until the caller has been told.
    if (ready_) ready_();
}

void BackgroundOpen::cancel() {
    std::lock_guard lock(mu_);
    cancelled_ = true;
    ready_ = nullptr;
    if (outcome_ && *outcome_ && **outcome_) (**outcome_)->close();
    outcome_.reset();
}

std::optional<BackgroundOpen::Opened> BackgroundOpen::take() {
    std::lock_guard lock(mu_);
    std::optional<Opened> r = std::move(outcome_);
    outcome_.reset();
    return r;
}

}  // namespace kalvor
