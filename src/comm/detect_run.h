// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Auto-detection as the object window runs it around the engine's own walk. The engine asks
// every address from the selected row up to the instrument count for its name and type, fills
// the composition rows and gives the slots their types' defaults. This keeps what the station
// holds of an instrument found again at the same address with the same type and name (its
// settings, calibration, parameters, data folder and panel place); a new or changed instrument
// keeps its type's defaults and then has its settings and parameters read from it, so that the
// station's copy matches the instrument. Per row it tells what became of it.
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "comm/command_watch.h"
#include "comm/engine_events.h"
#include "model/device_model.h"

namespace kalvor {

enum class DetectEnd : uint8_t {
    Kept,   // the same instrument: the station's copy of it stays
    Read,   // a new or changed instrument: defaults, then its settings read from it
    Reset,  // a new or changed instrument left with its type's defaults
};

struct DetectRow {
    int row = 0;
    std::string name, type;  // as the instrument answered
    DetectEnd end = DetectEnd::Reset;
    std::string why;  // what kept it at the defaults, or what of the read failed
    bool operator==(const DetectRow&) const = default;
};

// What the front end does next.
enum class DetectStep : uint8_t {
    None,
    Merge,     // the engine answered the last row: merge once its step has returned
    Post,      // post the read `post_next` gives (the engine polls before the second on)
    Finished,  // every row has its end: tell the operator
};

class DetectRun {
  public:
    // Auto-detection is about to be posted from row `first`: what the station holds of rows
    // first..15 (slots, composition rows, panel places) is kept for the merge.
    void start(const DeviceModel& m, int first);
    // Forgets the run (the window closed, or a new run starts).
    void stop() { state_ = State::Idle; }
    bool running() const { return state_ != State::Idle; }
    int first() const { return first_; }

    DetectStep on_event(const EngineEvent& e);

    // After the engine's last answer and its own fill of defaults: the instruments found again
    // get back what the station held of them; the others keep (or get) their type's defaults
    // and are queued for a settings read and a parameter read when `connected`.
    DetectStep merge(DeviceModel& m, bool connected);
    // The read to post now, and the run follows it: instrument and command.
    std::pair<int, uint8_t> post_next();

    // Rows first..N in order, once merged.
    const std::vector<DetectRow>& rows() const { return rows_; }

  private:
    enum class State : uint8_t { Idle, Detecting, Merging, Reading };
    struct Found {
        bool answered = false;
        std::string name, type;
    };
    DetectRow* row(int r);
    DetectStep advance();

    State state_ = State::Idle;
    int first_ = 1;
    int last_ = 0;  // the instrument count when the run started
    OneBased<Tslot, kSlots> slots_;
    OneBased<CompRow, kSlots> comp_;
    OneBased<Found, kSlots> found_;
    std::vector<DetectRow> rows_;
    std::deque<std::pair<int, uint8_t>> reads_;  // still to post
    CommandWatch watch_;
};

// The same instrument: the name it answered (kept to 14 characters, trailing blanks aside)
// equals the composition's, and so does the type.
bool same_instrument(const CompRow& before, const std::string& name, const std::string& type);

// What the object window says of a run: one line per row.
std::string detect_text(const std::vector<DetectRow>& rows);

}  // namespace kalvor
