// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/station/instrument_writer.h"

#include <chrono>

#include "ui/station/controller.h"
#include "ui/station/station.h"

namespace kalvor::ui {

namespace {
// Steady-clock milliseconds do not jump with wall-clock changes, so write deadlines measured with
// them stay consistent.
int64_t monotonic_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

InstrumentWriter::InstrumentWriter(Station& st, StationController& c, QObject* parent)
    : QObject(parent), c_(c), tx_(st.model, *this, st.files) {
    // Each engine event goes to the transaction; an outcome from it means the write has ended.
    connect(&c_, &StationController::engineEvent, this, [this](const EngineEvent& e) {
        if (auto o = tx_.on_event(e)) end(*o);
    });
    // The timer is started only by write() when an answer is awaited; each tick passes the
    // monotonic time so the transaction can end a write whose deadline passed.
    deadline_.setInterval(100);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        if (auto o = tx_.tick(monotonic_ms())) end(*o);
    });
}

InstrumentWriter::~InstrumentWriter() = default;

std::optional<station::WriteOutcome> InstrumentWriter::write(station::WriteRequest r) {
    // An outcome straight from begin means nothing is awaited: ended is emitted and the outcome
    // returned without starting the timer.
    if (auto o = tx_.begin(std::move(r), monotonic_ms())) {
        end(*o);
        return o;
    }
    deadline_.start();
    return std::nullopt;
}

void InstrumentWriter::end(const station::WriteOutcome& o) {
    // The timer stops only once the transaction no longer waits.
    if (!tx_.waiting()) deadline_.stop();
    Q_EMIT ended(o);
}

bool InstrumentWriter::connected() const {
    return c_.connected();
}

// These overrides are the WriteLine the transaction drives, passed on to the controller.
void InstrumentWriter::set_param_block(const std::vector<uint8_t>& block) {
    c_.setParamWriteBlock(block);
}

void InstrumentWriter::post(int slot, uint8_t command) {
    c_.post(slot, command);
}

}  // namespace kalvor::ui
