// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One write of an instrument's settings or parameters, the same for every window that writes:
// the slot takes the entries, the command goes out, and only after the instrument has
// acknowledged it is the object file saved. A refusal, a silence, a lost port or a broken
// connection puts the slot back as it was (its live readings kept) and leaves the file
// untouched, and the outcome says why. Outside service mode or without a connection nothing is
// sent and the entries are only saved in the file. A write that changes nothing of the object
// (the instrument's clock) touches neither slot nor file: it is sent, or says why it was not.
//
// The transaction sees the line through `WriteLine` (post a command, is it up) and learns what
// became of the command from the engine's typed events, which its owner feeds in; time comes
// from the owner too, so the deadline on a write the engine keeps awaiting is testable.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comm/command_watch.h"
#include "comm/engine_events.h"
#include "model/device_model.h"
#include "station/station_error.h"

namespace kalvor::station {

// The line as a write needs it.
class WriteLine {
  public:
    virtual ~WriteLine() = default;
    virtual bool connected() const = 0;
    // The parameter block the next parameter write sends.
    virtual void set_param_block(const std::vector<uint8_t>& block) = 0;
    virtual void post(int slot, uint8_t command) = 0;
};

// Where the object file is written.
class ObjectSaver {
  public:
    virtual ~ObjectSaver() = default;
    // Writes the object file; `read_back`: and reads it back, so that the panels are laid out
    // anew. The error when it could not be written (the previous file is whole).
    virtual std::optional<StationError> save_object(bool read_back) = 0;
};

struct WriteRequest {
    int slot = 0;
    // kCmdConfigWrite or kCmdParamWrite; 0: nothing goes to the instrument (thresholds, the
    // calibration tables' points), the entries are only saved.
    uint8_t command = 0;
    Tslot next;                        // the slot with the operator's entries
    std::vector<uint8_t> param_block;  // a parameter write's block
    bool service_mode = false;
    bool read_back = true;  // the saved file is read back (the panels laid out anew)
    // False for a write of nothing the object file holds (the clock correction): `next` is not
    // used, the slot and the file stay as they are, and a write that cannot go out is not done.
    bool save_file = true;
};

enum class WriteEnd {
    Written,          // the instrument took the entries and the file holds them
    Saved,            // nothing was to be sent; the file holds the entries
    SavedNotSent,     // outside service mode or without a connection: saved, not sent
    NotSaved,         // nothing sent, the file could not be written: slot as it was
    WrittenNotSaved,  // the instrument took the entries, the file could not be written
    NotTaken,         // refused, not answered, lost: slot and file as they were
    NotSent,          // nothing to save, and outside service mode or without a connection
    Busy,             // another write is still awaiting its acknowledgement
    BadRequest,       // no such instrument
};

struct WriteOutcome {
    WriteEnd end = WriteEnd::Written;
    int slot = 0;
    uint8_t command = 0;
    bool service_mode = false;
    bool connected = false;
    std::optional<CommandOutcome> answer;  // what the instrument did with the command
    std::optional<StationError> error;     // every end but Written, Saved and SavedNotSent
    Tslot before;                          // the slot before the write
    std::string text;                      // what the operator reads

    // The slot and the file hold the entries.
    bool saved() const {
        return end == WriteEnd::Written || end == WriteEnd::Saved || end == WriteEnd::SavedNotSent;
    }
};

class WriteTransaction {
  public:
    // The engine keeps an unacknowledged configuration write awaited for good: the write gives
    // up after this long and says the instrument did not answer. A quiet second before
    // sending, the block at 4800 baud and the acknowledgement fit well within it.
    static constexpr int64_t kDeadlineMs = 6000;
    // A command the engine repeats until acknowledged (parameters, clock) is given up by the
    // engine itself after its repetitions, each a quiet second apart: the write waits past
    // them, so that the operator is never told "not answered" of a command still going out.
    static constexpr int64_t kRepeatedDeadlineMs = 20000;

    WriteTransaction(DeviceModel& model, WriteLine& line, ObjectSaver& saver);

    // Starts a write at `now_ms` (a monotonic clock). The outcome when it ended at once (saved
    // without sending, refused entries, busy); nullopt while the instrument's answer is awaited.
    std::optional<WriteOutcome> begin(WriteRequest r, int64_t now_ms);
    // Every engine event; the outcome when it ended the write.
    std::optional<WriteOutcome> on_event(const EngineEvent& e);
    // The outcome when the deadline has passed at `now_ms`.
    std::optional<WriteOutcome> tick(int64_t now_ms);

    bool waiting() const { return watch_.watching(); }
    int slot() const { return waiting() ? watch_.slot() : 0; }

  private:
    // Posts the command and awaits its answer; `before` is the slot as the object file holds it.
    std::optional<WriteOutcome> send(WriteRequest r, const Tslot& before, int64_t now_ms);
    WriteOutcome finish(const CommandOutcome& o);
    WriteOutcome outcome(WriteEnd end, const WriteRequest& r, bool connected) const;

    DeviceModel& model_;
    WriteLine& line_;
    ObjectSaver& saver_;
    CommandWatch watch_;
    WriteRequest pending_;
    Tslot before_;
    int64_t deadline_ = 0;
};

// The operator's text of an outcome.
std::string write_text(const WriteOutcome& o);

}  // namespace kalvor::station
