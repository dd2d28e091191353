// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/poll_watch.h"

#include <type_traits>
#include <variant>

#include "comm/command_engine.h"
#include "comm/instrument_cmds.h"

namespace kalvor {

const char* const kNoneAnswerText =
    "Ни один прибор не отвечает: проверьте линию связи, порт и питание приборов";
const char* const kNothingToPollText =
    "Нет приборов для опроса: в объекте нет приборов или все их панели закрыты";

// Only the four event types below change what `operator_text` says; every other event passes
// through unchanged.
OperatorText PollWatch::text(const EngineEvent& e, const Engine& engine) {
    OperatorText t = operator_text(e);
    auto any_shown = [&engine] {
        for (int s = 1; s <= kSlots; ++s)
            if (engine.panel_shown(s)) return true;
        return false;
    };
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, ev::PollDecoded>) {
                // An answer from any slot clears the finding at once.
                silent_[x.slot] = false;
                none_answer_ = false;
            } else if constexpr (std::is_same_v<T, ev::PollGaveUp>) {
                silent_[x.slot] = true;
                // Only shown panels count: with none shown, `all` stays true and a single give-up
                // reports that nobody answers.
                bool all = true;
                for (int s = 1; s <= kSlots; ++s)
                    if (engine.panel_shown(s) && !silent_[s]) all = false;
                none_answer_ = all;
                // A finding, not a poll's news: it stays until the operator acts.
                if (none_answer_) {
                    t.status = kNoneAnswerText;
                    t.news = News::Outcome;
                }
            } else if constexpr (std::is_same_v<T, ev::RequestSent>) {
                // The next round of polls must not hide that nobody answers.
                if (none_answer_ && x.command == kCmdPoll) t.status.reset();
            } else if constexpr (std::is_same_v<T, ev::ConnectionChanged>) {
                // Connecting or disconnecting forgets every silence heard so far.
                silent_ = {};
                none_answer_ = false;
                // On a new connection with no shown panel, nothing will be polled, so this stays
                // as an outcome rather than passing news.
                if (x.connected && !any_shown()) {
                    t.status = kNothingToPollText;
                    t.news = News::Outcome;
                }
            }
        },
        e);
    return t;
}

}  // namespace kalvor
