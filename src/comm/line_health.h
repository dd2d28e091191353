// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Line health per instrument, kept from the engine's events: what was sent, what came back
// good, damaged or wrong, what was repeated or given up, when the last good answer came, and
// the share of polls answered over the last minutes. It answers the service engineer's first
// question when readings stop: which instrument, since when, noise or silence.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "comm/engine_events.h"
#include "comm/line_pace.h"
#include "model/device_model.h"
#include "model/inst_clock.h"
#include "model/one_based.h"

namespace kalvor {

struct LineCounters {
    int polls = 0;       // polls sent, repetitions included
    int answers = 0;     // polls answered with good values
    int commands = 0;    // other requests sent (settings, parameters, clock, archive ...)
    int replies = 0;     // good answers to those
    int crc_errors = 0;  // answers that failed their checksum
    int wrong = 0;       // good frames of another command, too short, or a wrong acknowledgement
    int gave_up = 0;     // polls given up after three tries, commands after five
    int retries = 0;     // requests that repeated one left unanswered
    int late_bytes = 0;  // bytes dropped because no request awaited them (late answers)
    int silences = 0;    // archive records asked again after the stream met silence
    int cut_offs = 0;    // archive records asked again after the stream broke off
    std::optional<CivilTime> last_good;  // when the last good answer came
};

class LineHealth : public EngineListener {
  public:
    static constexpr int kWindowMinutes = 5;

    static constexpr std::size_t kPeriodAnswers = 16;  // answers the refresh period spans

    // `monotonic` times the answers for the refresh period.
    explicit LineHealth(const Clock& clock = system_clock(),
                        std::function<int64_t()> monotonic = monotonic_ms)
        : clock_(clock), monotonic_(std::move(monotonic)) {}

    void on_event(const EngineEvent& e) override;

    // Instrument 1..15.
    const LineCounters& counters(int slot) const { return slots_[slot].c; }
    // Polls answered among the polls that ended (answered, or unanswered before the next try or
    // the give-up) in the last kWindowMinutes minutes, 0..1; none when no poll ended then.
    std::optional<double> good_share(int slot) const;
    // How often the instrument's readings are refreshed, in seconds: the mean time between its
    // last good poll answers (up to kPeriodAnswers), or the time since the last one when that
    // is longer (the answers stopped). None before two answers.
    std::optional<double> refresh_s(int slot) const;
    // Any request was ever sent to the instrument.
    bool seen(int slot) const { return counters(slot).polls + counters(slot).commands > 0; }
    // Forgets everything (a new object, or the operator starts counting anew).
    void reset();

  private:
    struct Minute {
        int64_t index = 0;  // minutes since 1970
        int good = 0, failed = 0;
    };
    struct Slot {
        LineCounters c;
        bool poll_open = false;    // a poll went out and is not answered or given up yet
        uint8_t open_command = 0;  // a command went out and is not answered yet
        int open_detail = 0;
        std::deque<Minute> minutes;       // the last kWindowMinutes minutes with traffic
        std::deque<int64_t> answered_ms;  // monotonic times of the last good poll answers
    };

    Slot* slot(int s) { return s >= 1 && s <= kSlots ? &slots_[s] : nullptr; }
    void sent(int s, uint8_t command, int detail);
    void poll_answered(int s);
    void reply(int s);
    Minute& minute(Slot& sl);
    int64_t minute_now() const;

    const Clock& clock_;
    std::function<int64_t()> monotonic_;
    OneBased<Slot, kSlots> slots_;
    int current_ = 0;  // instrument of the last request: unaddressed answers are its
    // The answer to the last request was already counted damaged or wrong: the engine reports
    // a damaged answer again on every step until the line clears.
    bool damage_counted_ = false;
};

}  // namespace kalvor
