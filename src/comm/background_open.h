// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opens a port on a worker thread, so that a caller with an event loop keeps running while a
// network server is looked up and connected to (which may take seconds). The worker owns its
// own copy of what it needs; the caller may drop its handle, or cancel, at any time.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "comm/serial_port.h"
#include "model/install_settings.h"
#include "model/result.h"

namespace kalvor {

class BackgroundOpen {
  public:
    using Opened = Result<std::unique_ptr<SerialPort>>;
    using Opener = std::function<Opened()>;

    // Runs `open` on a worker thread. When it has finished, `ready` is called on the worker
    // thread, unless cancel() came first; a port opened for a cancelled request is closed by
    // the worker.
    static std::shared_ptr<BackgroundOpen> start(Opener open, std::function<void()> ready);
    // open_com_port for port "COMn" of the installation's port map.
    static std::shared_ptr<BackgroundOpen> start(const InstallSettings& install, int port_number,
                                                 int speed_index, std::function<void()> ready);

    // No `ready` call is made after this returns, and none is in progress then, so `ready` may
    // use what the caller destroys next. A port already waiting in the request is closed.
    void cancel();
    // The outcome once `ready` was called (empty before, and after it was taken).
    std::optional<Opened> take();

  private:
    BackgroundOpen() = default;
    void finish(Opened r);

    std::mutex mu_;
    bool cancelled_ = false;
    std::optional<Opened> outcome_;
    std::function<void()> ready_;
};

}  // namespace kalvor
