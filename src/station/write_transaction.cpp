// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/write_transaction.h"

#include <utility>

#include "comm/command_table.h"
#include "comm/instrument_cmds.h"

namespace kalvor::station {

namespace {

// Turns how a command ended into the kind of error for a write the instrument did not take.
// Refused and NoAnswer keep their own kinds, and every other end becomes LineDown. finish calls
// this only when the end is not Done.
ErrorKind kind_of(CommandEnd end) {
    switch (end) {
        case CommandEnd::Refused:
            return ErrorKind::Refused;
        case CommandEnd::NoAnswer:
            return ErrorKind::NoAnswer;
        case CommandEnd::PortLost:
        case CommandEnd::Disconnected:
        case CommandEnd::Done:
            break;
    }
    return ErrorKind::LineDown;
}

}  // namespace

WriteTransaction::WriteTransaction(DeviceModel& model, WriteLine& line, ObjectSaver& saver)
    : model_(model), line_(line), saver_(saver) {}

// Fills in the fields that every outcome shares, taken from the request; each caller then adds
// before, text and error as its case needs.
WriteOutcome WriteTransaction::outcome(WriteEnd end, const WriteRequest& r, bool connected) const {
    WriteOutcome o;
    o.end = end;
    o.slot = r.slot;
    o.command = r.command;
    o.service_mode = r.service_mode;
    o.connected = connected;
    return o;
}

// Either returns an outcome at once (a bad slot, a write still waiting, nothing sent, or only
// saved), or sends the command and returns nullopt. In that case the result comes later from
// on_event or tick. `up` is read once, so every outcome reports the same state of the line.
std::optional<WriteOutcome> WriteTransaction::begin(WriteRequest r, int64_t now_ms) {
    const bool up = line_.connected();
    if (r.slot < 1 || r.slot > kSlots) {
        WriteOutcome o = outcome(WriteEnd::BadRequest, r, up);
        o.text = write_text(o);
        o.error = StationError{ErrorKind::BadInput, o.text};
        return o;
    }
    // Only one write waits at a time. The Busy outcome names the slot of the write already
    // waiting, not the slot asked for.
    if (waiting()) {
        WriteOutcome o = outcome(WriteEnd::Busy, r, up);
        o.slot = watch_.slot();
        o.before = model_.slots[r.slot];
        o.text = write_text(o);
        o.error = StationError{ErrorKind::Busy, o.text};
        return o;
    }
    Tslot& slot = model_.slots[r.slot];
    const Tslot before = slot;
    // With no file to save, a command goes out only in service mode on a connected line. Any other
    // case is NotSent, and its kind gives the cause: LineDown in service mode, Forbidden outside
    // it.
    if (!r.save_file) {
        if (r.command != 0 && r.service_mode && up) return send(std::move(r), before, now_ms);
        // Nothing to save and nothing can go out: the write is not done, and says why.
        WriteOutcome o = outcome(WriteEnd::NotSent, r, up);
        o.before = before;
        o.text = write_text(o);
        o.error = StationError{r.service_mode ? ErrorKind::LineDown : ErrorKind::Forbidden, o.text};
        return o;
    }
    // The window's entries replace the slot so that the object file is saved from them. If the
    // save fails, the whole slot is put back to `before`.
    slot = r.next;
    slot.val = before.val;  // the live readings are the poll's, not the window's
    // For example, command 0 with a file to save ends Saved, while a non-zero command outside
    // service mode ends SavedNotSent.
    if (r.command == 0 || !r.service_mode || !up) {
        // Nothing goes to the instrument: the entries are only saved.
        const WriteEnd saved = r.command == 0 ? WriteEnd::Saved : WriteEnd::SavedNotSent;
        WriteOutcome o = outcome(saved, r, up);
        o.before = before;
        if (auto err = saver_.save_object(r.read_back)) {
            model_.slots[r.slot] = before;
            o.end = WriteEnd::NotSaved;
            o.error = std::move(err);
        }
        o.text = write_text(o);
        // The error carries the final outcome text, so the caller can show either one.
        if (o.error) o.error->message = o.text;
        return o;
    }
    return send(std::move(r), before, now_ms);
}

// Keeps the slot's earlier state and the request for finish, starts watching for the command's
// end, and posts the command. A parameter write's block is handed to the line before the post, so
// it is there when the command goes out.
std::optional<WriteOutcome> WriteTransaction::send(WriteRequest r, const Tslot& before,
                                                   int64_t now_ms) {
    before_ = before;
    pending_ = std::move(r);
    if (pending_.command == kCmdParamWrite) line_.set_param_block(pending_.param_block);
    watch_.start(pending_.slot, pending_.command);
    // Commands that are retried, and not sent only once, get kRepeatedDeadlineMs; all others get
    // kDeadlineMs.
    const bool repeated =
        command_props(pending_.command).retried && !command_props(pending_.command).sent_once;
    deadline_ = now_ms + (repeated ? kRepeatedDeadlineMs : kDeadlineMs);
    line_.post(pending_.slot, pending_.command);
    return std::nullopt;
}

// Events reach the watch only while a write is waiting. When the watch reports the command's end,
// finish turns it into the write's outcome.
std::optional<WriteOutcome> WriteTransaction::on_event(const EngineEvent& e) {
    if (!waiting()) return std::nullopt;
    if (auto o = watch_.on_event(e)) return finish(*o);
    return std::nullopt;
}

// Once the deadline passes without an end from the watch, the watch is stopped and the write is
// finished as if the instrument had not answered.
std::optional<WriteOutcome> WriteTransaction::tick(int64_t now_ms) {
    if (!waiting() || now_ms < deadline_) return std::nullopt;
    const CommandOutcome o{CommandEnd::NoAnswer, watch_.slot(), watch_.command(), 0};
    watch_.stop();
    return finish(o);
}

// On Done, the object file is saved only if the request asked for it. On any other end, a slot
// replaced in begin goes back to before_, keeping the readings that came in meanwhile. For
// example, a Refused answer gives NotTaken with kind Refused.
WriteOutcome WriteTransaction::finish(const CommandOutcome& a) {
    WriteOutcome o = outcome(WriteEnd::Written, pending_, line_.connected());
    o.answer = a;
    o.before = before_;
    Tslot& cur = model_.slots[pending_.slot];
    if (a.end == CommandEnd::Done) {
        if (!pending_.save_file) {
            // Nothing of the object changed: nothing to save.
        } else if (auto err = saver_.save_object(pending_.read_back)) {
            o.end = WriteEnd::WrittenNotSaved;
            o.error = std::move(err);
        }
    } else {
        // The instrument did not take the entries: the slot goes back to what the object file
        // holds, its live readings kept.
        if (pending_.save_file) {
            Tslot back = before_;
            back.val = cur.val;
            cur = back;
        }
        o.end = WriteEnd::NotTaken;
        o.error = StationError{kind_of(a.end), {}};
    }
    o.text = write_text(o);
    if (o.error) o.error->message = o.text;
    return o;
}

// The operator's text for each end. Written, WrittenNotSaved and NotTaken start from the answer's
// own text. A clock setting that was not taken gets no note about the object file.
std::string write_text(const WriteOutcome& o) {
    switch (o.end) {
        case WriteEnd::Written:
            return o.answer ? outcome_text(*o.answer) : std::string();
        case WriteEnd::Saved:
            return "Сохранено в файле объекта";
        case WriteEnd::SavedNotSent:
            return !o.service_mode ? "Сохранено в файле; запись в прибор только в сервисном режиме"
                                   : "Сохранено в файле объекта. Соединение не установлено";
        case WriteEnd::NotSaved:
            return o.command == 0 ? "Файл объекта не записан"
                                  : "Файл объекта не записан; в прибор ничего не отправлено";
        case WriteEnd::WrittenNotSaved:
            return (o.answer ? outcome_text(*o.answer) : std::string()) +
                   ", но файл объекта не записан";
        case WriteEnd::NotTaken:
            if (o.command == kCmdClockSet)
                return o.answer ? outcome_text(*o.answer) : std::string();
            return (o.answer ? outcome_text(*o.answer) : std::string()) +
                   "; файл объекта не изменён";
        case WriteEnd::NotSent:
            return !o.service_mode ? "Прибор " + std::to_string(o.slot) +
                                         ": запись в прибор только в сервисном режиме"
                                   : "Соединение не установлено";
        case WriteEnd::Busy:
            return "Прибор " + std::to_string(o.slot) + ": предыдущая запись ещё не завершена";
        case WriteEnd::BadRequest:
            return "Нет прибора " + std::to_string(o.slot);
    }
    return {};
}

}  // namespace kalvor::station
