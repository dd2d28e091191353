// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/line_health.h"

#include "comm/instrument_cmds.h"

namespace kalvor {

namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int y, int m, int d) {
    // Shifts the year so that it starts in March and a leap day falls at its end; for 1970-01-01
    // this gives y 1969, era 4, yoe 369, doy 306, doe 135080, and 4·146097 + 135080 − 719468 = 0.
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

// Minutes since 1970 of the civil time the clock reports: day 1 at 01:02 gives 1440 + 62 = 1502.
int64_t LineHealth::minute_now() const {
    const CivilTime t = clock_.now();
    return days_from_civil(t.year, t.month, t.day) * 1440 + t.hour * 60 + t.minute;
}

// Minutes are pruned only here, on writes. A clock set back leaves the newest minute in the future
// until it too is popped, so the whole deque empties and a fresh minute is pushed.
LineHealth::Minute& LineHealth::minute(Slot& sl) {
    const int64_t now = minute_now();
    // Minutes that fell out of the window go; a clock set back starts the window anew.
    while (!sl.minutes.empty() &&
           (sl.minutes.front().index <= now - kWindowMinutes || sl.minutes.back().index > now))
        sl.minutes.pop_front();
    if (sl.minutes.empty() || sl.minutes.back().index != now) sl.minutes.push_back({now, 0, 0});
    return sl.minutes.back();
}

std::optional<double> LineHealth::good_share(int s) const {
    const int64_t now = minute_now();
    int good = 0, failed = 0;
    for (const Minute& m : slots_[s].minutes)
        if (m.index > now - kWindowMinutes && m.index <= now) {
            good += m.good;
            failed += m.failed;
        }
    if (good + failed == 0) return std::nullopt;
    // Three good and one failed in the window give 3 / 4 = 0.75.
    return static_cast<double>(good) / (good + failed);
}

std::optional<double> LineHealth::refresh_s(int s) const {
    const std::deque<int64_t>& t = slots_[s].answered_ms;
    // The mean needs at least one interval, so at least two answers.
    if (t.size() < 2) return std::nullopt;
    // The span over the number of gaps: answers at 0, 1000 and 2000 ms give 2000 / 2 = 1000 ms.
    const double mean =
        static_cast<double>(t.back() - t.front()) / static_cast<double>(t.size() - 1);
    // The time since the last answer grows once answers stop. With the answers above and the clock
    // at 5000 ms it is 3000, and the result is 3.0 s rather than 1.0 s.
    const double since = static_cast<double>(monotonic_() - t.back());
    return std::max(mean, since) / 1000.0;
}

void LineHealth::reset() {
    slots_ = {};
    current_ = 0;
}

void LineHealth::sent(int s, uint8_t command, int detail) {
    Slot* sl = slot(s);
    if (!sl) return;
    // Later damaged or wrong answers carry no instrument of their own and are charged to this one.
    current_ = s;
    // Lets the first damaged or wrong answer to this new request be counted once more.
    damage_counted_ = false;
    if (command == kCmdPoll) {
        ++sl->c.polls;
        // The previous poll is still open, so this one repeats it. It is counted as a retry, and
        // the unanswered poll ends as a failed poll in the current minute.
        if (sl->poll_open) {
            ++sl->c.retries;
            ++minute(*sl).failed;
        }
        sl->poll_open = true;
        return;
    }
    ++sl->c.commands;
    // The same command with the same detail, sent while unanswered, is a repetition. reply() and
    // give-ups clear the pair, so a command sent again after its answer is not counted.
    if (sl->open_command == command && sl->open_detail == detail) ++sl->c.retries;
    sl->open_command = command;
    sl->open_detail = detail;
}

void LineHealth::poll_answered(int s) {
    Slot* sl = slot(s);
    if (!sl) return;
    ++sl->c.answers;
    sl->c.last_good = clock_.now();
    sl->answered_ms.push_back(monotonic_());
    // Keeps at most kPeriodAnswers times, so the refresh period spans at most 15 intervals.
    if (sl->answered_ms.size() > kPeriodAnswers) sl->answered_ms.pop_front();
    // Closing the poll keeps the next poll from counting as a retry.
    sl->poll_open = false;
    ++minute(*sl).good;
}

void LineHealth::reply(int s) {
    Slot* sl = slot(s);
    if (!sl) return;
    ++sl->c.replies;
    sl->c.last_good = clock_.now();
    sl->open_command = 0;
    sl->open_detail = 0;
}

void LineHealth::on_event(const EngineEvent& e) {
    std::visit(
        [this](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, ev::RequestSent>) {
                sent(x.slot, x.command, x.detail);
            } else if constexpr (std::is_same_v<T, ev::PollDecoded>) {
                poll_answered(x.slot);
            } else if constexpr (std::is_same_v<T, ev::SettingsReceived> ||
                                 std::is_same_v<T, ev::ParamsReceived> ||
                                 std::is_same_v<T, ev::ClockReceived> ||
                                 std::is_same_v<T, ev::CodeReceived> ||
                                 std::is_same_v<T, ev::Acknowledged> ||
                                 std::is_same_v<T, ev::ArchiveCount>) {
                reply(x.slot);
            } else if constexpr (std::is_same_v<T, ev::Damaged>) {
                // Charged to the instrument of the last request, at most once per request, because
                // the engine repeats this event until the line clears.
                if (Slot* sl = slot(current_); sl && !damage_counted_) ++sl->c.crc_errors;
                damage_counted_ = true;
            } else if constexpr (std::is_same_v<T, ev::WrongCommand> ||
                                 std::is_same_v<T, ev::WrongAcknowledgement>) {
                if (Slot* sl = slot(current_); sl && !damage_counted_) ++sl->c.wrong;
                damage_counted_ = true;
            } else if constexpr (std::is_same_v<T, ev::LateBytes>) {
                // Late bytes are attributed by the event's own instrument, not by the last
                // request.
                if (Slot* sl = slot(x.slot)) sl->c.late_bytes += x.bytes;
            } else if constexpr (std::is_same_v<T, ev::ArchiveRetry>) {
                if (Slot* sl = slot(x.slot)) {
                    // Each archive re-request is counted under the kind of trouble that caused it.
                    if (x.trouble == ev::ArchiveTrouble::Damaged) ++sl->c.crc_errors;
                    if (x.trouble == ev::ArchiveTrouble::Silence) ++sl->c.silences;
                    if (x.trouble == ev::ArchiveTrouble::CutOff) ++sl->c.cut_offs;
                }
            } else if constexpr (std::is_same_v<T, ev::PollGaveUp>) {
                if (Slot* sl = slot(x.slot)) {
                    ++sl->c.gave_up;
                    // A poll still open when given up ends here as failed. Clearing it keeps the
                    // same poll from being counted failed again by the next sent().
                    if (sl->poll_open) ++minute(*sl).failed;
                    sl->poll_open = false;
                }
            } else if constexpr (std::is_same_v<T, ev::CommandGaveUp>) {
                if (Slot* sl = slot(x.slot)) {
                    ++sl->c.gave_up;
                    sl->open_command = 0;
                    sl->open_detail = 0;
                }
            } else if constexpr (std::is_same_v<T, ev::ConnectionChanged> ||
                                 std::is_same_v<T, ev::PortLost>) {
                // A new connection starts every conversation afresh: nothing is a repetition.
                for (Slot& sl : slots_) {
                    // With both cleared, the first request on the new connection is never taken
                    // for a retry.
                    sl.poll_open = false;
                    sl.open_command = 0;
                }
            }
        },
        e);
}

}  // namespace kalvor
