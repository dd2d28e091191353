// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station core's instrument write for one window: the window hands over the slot with the
// operator's entries and learns what became of them from `ended`. The line is the controller,
// the object file the core's (the session shows why a save failed); the engine's events reach
// the write here, and a timer moves its deadline on.
#include <QObject>
#include <QTimer>
#include <functional>

#include "station/write_transaction.h"

namespace kalvor::ui {

class Station;
class StationController;

class InstrumentWriter : public QObject, station::WriteLine {
    Q_OBJECT
  public:
    InstrumentWriter(Station& st, StationController& c, QObject* parent = nullptr);
    ~InstrumentWriter() override;

    // Starts the write; `ended` tells its outcome, at once when nothing is awaited from the
    // instrument (that outcome is also returned).
    std::optional<station::WriteOutcome> write(station::WriteRequest r);
    // A write is awaiting the instrument's answer.
    bool waiting() const { return tx_.waiting(); }

  Q_SIGNALS:
    void ended(const kalvor::station::WriteOutcome& o);

  private:
    bool connected() const override;
    void set_param_block(const std::vector<uint8_t>& block) override;
    void post(int slot, uint8_t command) override;
    void end(const station::WriteOutcome& o);

    StationController& c_;
    station::WriteTransaction tx_;
    QTimer deadline_;
};

}  // namespace kalvor::ui
