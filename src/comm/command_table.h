// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the engine does with each instrument command, in one table: which commands change the
// instrument, which are answered by a result byte, which are repeated while unanswered, and
// how an answer that does not come ends. The engine, the status texts and the line trace all
// read this table instead of keeping lists of their own.
#include <cstdint>

namespace kalvor {

struct CommandProps {
    uint8_t code = 0;
    // The status text of the request, after the instrument number ("-Чтение параметров").
    const char* request_text = "-?";
    // Writes into the instrument: sent only in service mode, dropped before sending otherwise.
    bool changes_instrument = false;
    // Answered by one result byte (0: done, anything else: refused).
    bool acknowledged = false;
    // Counted by the retry counter at every quiet second while it is pending; given up with
    // "Повторите действие" when the counter passes 5.
    bool retried = true;
    // No longer pending once its request is written: it is sent once.
    bool sent_once = false;
    // Its awaited answer is dropped after 0.3 s of silence, together with the partial answer.
    bool dropped_when_quiet = false;
    // A quiet second that passes with its answer still awaited ends it as given up (the
    // instrument did not acknowledge); others are dropped without a word.
    bool given_up_on_silence = false;
    // Goes out while no panel is shown (nothing is polled then): the operator asked for it
    // directly.
    bool sent_unwatched = false;
    // Posted right after another command, with no poll since, it goes out after a poll: the
    // engine counts every request's tries on one counter, which only a poll starts again, and
    // this command is to have tries of its own. With no panel shown, the poll is of the
    // instrument the line asked last (auto-detection reads instrument after instrument while
    // their panels are hidden).
    bool fresh_tries = false;
};

// The properties of `code`; a code the engine does not know gets the defaults above (it is
// counted by the retry counter and dropped at sending).
const CommandProps& command_props(uint8_t code);

}  // namespace kalvor
