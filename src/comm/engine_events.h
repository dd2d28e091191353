// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the command engine reports to its front ends. Every outcome of a conversation with the
// instruments is one typed event; front ends decide from the event, never from a text. The
// texts the operator reads are made from events by `operator_text`.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "model/error_kind.h"

namespace kalvor {

namespace ev {

// A request went out. `detail` is the record asked for by an archive read (0: the count) or
// the channel 1..8 of a code-D read; 0 otherwise.
struct RequestSent {
    int slot = 0;
    uint8_t command = 0;
    int detail = 0;
    bool operator==(const RequestSent&) const = default;
};
// A good frame answered a poll (the line is alive, whatever the frame carried).
struct LineAlive {
    bool operator==(const LineAlive&) const = default;
};
// An awaited answer failed its checksum.
struct Damaged {
    bool operator==(const Damaged&) const = default;
};
// A good frame of another command, or one too short for what was asked.
struct WrongCommand {
    bool operator==(const WrongCommand&) const = default;
};
// An acknowledgement named another command than the one sent.
struct WrongAcknowledgement {
    int command = 0;
    bool operator==(const WrongAcknowledgement&) const = default;
};

// Polling.
struct PollDecoded {
    int slot = 0;
    int status = 0;  // the instrument's status byte
    // How long before the engine's step that decoded it the answer arrived, in milliseconds: 0
    // unless the engine was held up (a stopped or starved process) while the answer waited to
    // be read. The reading is of that moment, not of the moment it was decoded.
    int64_t age_ms = 0;
    // That moment on the wall clock (milliseconds since the epoch); 0 when not known. Front ends
    // date the reading by it rather than by `age_ms` back from their own clock: a process
    // stopped between the decoding and their look at the clock would date it fresher than it is.
    int64_t at_ms = 0;
    bool operator==(const PollDecoded&) const = default;
};
// When the answer of `p` arrived, in milliseconds of the wall clock: its `at_ms`, or `age_ms`
// back from `now_wall_ms` when the engine did not say.
inline int64_t arrival_wall_ms(const PollDecoded& p, int64_t now_wall_ms) {
    return p.at_ms > 0 ? p.at_ms : now_wall_ms - std::max<int64_t>(0, p.age_ms);
}
// Three polls went unanswered: the slot's values were zeroed.
struct PollGaveUp {
    int slot = 0;
    bool operator==(const PollGaveUp&) const = default;
};
// Every shown instrument has been polled once since the last cycle.
struct PollCycle {
    bool operator==(const PollCycle&) const = default;
};
// A panel's texts or colours changed (Engine::panel has them).
struct PanelChanged {
    int slot = 0;
    bool operator==(const PanelChanged&) const = default;
};

// A posted command was repeated five times without an answer and dropped.
struct CommandGaveUp {
    int slot = 0;
    uint8_t command = 0;
    bool operator==(const CommandGaveUp&) const = default;
};
struct SettingsReceived {
    int slot = 0;
    bool operator==(const SettingsReceived&) const = default;
};
struct ParamsReceived {
    int slot = 0;
    bool operator==(const ParamsReceived&) const = default;
};
struct ClockReceived {
    int slot = 0;
    std::string text;  // "dd.mm.yy  hh:mm"
    bool operator==(const ClockReceived&) const = default;
};
// The raw code of a calibration channel, for calibration window 1 or 2.
struct CodeReceived {
    int slot = 0;
    int window = 0;
    std::string code;
    bool operator==(const CodeReceived&) const = default;
};
// The live text of the channel a calibration window watches, from a poll.
struct CalibrationLive {
    int window = 0;
    std::string text;
    bool operator==(const CalibrationLive&) const = default;
};
// A write command was answered; result 0 means the instrument took it.
struct Acknowledged {
    int slot = 0;
    uint8_t command = 0;
    int result = 0;
    bool operator==(const Acknowledged&) const = default;
};

// Auto-detection.
struct DetectAnswered {
    bool operator==(const DetectAnswered&) const = default;
};
struct DetectDamaged {
    bool operator==(const DetectDamaged&) const = default;
};
struct DetectFound {
    int slot = 0;
    std::string name, type;
    bool operator==(const DetectFound&) const = default;
};
// A composition row was filled in by auto-detection.
struct CompositionChanged {
    int row = 0;
    bool operator==(const CompositionChanged&) const = default;
};

// Archive transfer.
struct ArchiveCount {
    int slot = 0;
    int total = 0;
    bool operator==(const ArchiveCount&) const = default;
};
struct ArchiveReceiving {
    int slot = 0;
    int record = 0;
    bool operator==(const ArchiveReceiving&) const = default;
};
// The two gauges: per cent received, damaged or missing records.
struct ArchiveGauges {
    int received_percent = 0;
    int bad = 0;
    bool operator==(const ArchiveGauges&) const = default;
};
struct ArchiveLinesChanged {
    bool operator==(const ArchiveLinesChanged&) const = default;
};
struct ArchiveFinished {
    int slot = 0;
    bool operator==(const ArchiveFinished&) const = default;
};
struct ArchiveAbsent {
    int slot = 0;
    bool operator==(const ArchiveAbsent&) const = default;
};
// Why a record of an archive stream was asked for again: it failed its check (damaged), the
// instrument sent nothing after the request (silence), or the stream stopped partway, inside a
// record or between records (cut off).
enum class ArchiveTrouble { Damaged, Silence, CutOff };
// Record `record` is asked for again because of `trouble`.
struct ArchiveRetry {
    int slot = 0;
    int record = 0;
    ArchiveTrouble trouble = ArchiveTrouble::Damaged;
    bool operator==(const ArchiveRetry&) const = default;
};
// The read of this instrument ended before its archive was whole: no count came after every
// try (`noisy` false, `why` Silence), more than a hundred records in a row were damaged
// (`noisy` true, `bad` of them, `why` Damaged), or the stream met silence or broke off that
// many times in a row without a good record between (`why` Silence or CutOff).
struct ArchiveStopped {
    int slot = 0;
    bool noisy = false;
    int bad = 0;  // records in a row that failed
    ArchiveTrouble why = ArchiveTrouble::Damaged;
    bool operator==(const ArchiveStopped&) const = default;
};
// Bytes that came when no request awaited them (after their request was answered, given up or
// closed by its quiet time) were dropped: they are never taken for the next request's answer.
// `slot` is the instrument last asked.
struct LateBytes {
    int slot = 0;
    int bytes = 0;
    bool operator==(const LateBytes&) const = default;
};
// The instrument reported 0 records: there is nothing to receive.
struct ArchiveEmpty {
    int slot = 0;
    bool operator==(const ArchiveEmpty&) const = default;
};
// A receive-all run moved on to this instrument.
struct ArchiveSelected {
    int slot = 0;
    bool operator==(const ArchiveSelected&) const = default;
};
struct ArchiveRunEnded {
    bool operator==(const ArchiveRunEnded&) const = default;
};

// The line and the connection.
struct Connecting {
    bool operator==(const Connecting&) const = default;
};
struct Disconnecting {
    bool operator==(const Disconnecting&) const = default;
};
struct ConnectionChanged {
    bool connected = false;
    bool operator==(const ConnectionChanged&) const = default;
};
// Which of the engine and modem timers should run.
struct TimersChanged {
    bool engine_on = false;
    bool modem_on = false;
    bool operator==(const TimersChanged&) const = default;
};
struct PortLost {
    std::string text;  // what the port says of its loss; empty: the general text
    bool operator==(const PortLost&) const = default;
};
// The modem dialogue of a disconnect has ended: the line is down until the next connect.
struct LineDown {
    bool operator==(const LineDown&) const = default;
};

// The modem dialogue.
struct ModemWindow {
    bool shown = false;
    bool operator==(const ModemWindow&) const = default;
};
struct ModemLog {
    std::string line;
    bool operator==(const ModemLog&) const = default;
};

// The modem answered the dial with a refusal ("NO ANSWER", "BUSY", "NO CARRIER" ...); `line`
// is its words and `kind` what they mean (dial_failure). The call will not connect unless
// redialled.
struct DialFailed {
    std::string line;
    ErrorKind kind = ErrorKind::NoAnswer;
    bool operator==(const DialFailed&) const = default;
};

// A file the engine writes could not be written; `text` says which and why.
struct FileError {
    std::string text;
    bool operator==(const FileError&) const = default;
};

}  // namespace ev

using EngineEvent = std::variant<
    ev::RequestSent, ev::LineAlive, ev::Damaged, ev::WrongCommand, ev::WrongAcknowledgement,
    ev::PollDecoded, ev::PollGaveUp, ev::PollCycle, ev::PanelChanged, ev::CommandGaveUp,
    ev::SettingsReceived, ev::ParamsReceived, ev::ClockReceived, ev::CodeReceived,
    ev::CalibrationLive, ev::Acknowledged, ev::DetectAnswered, ev::DetectDamaged, ev::DetectFound,
    ev::CompositionChanged, ev::ArchiveCount, ev::ArchiveReceiving, ev::ArchiveGauges,
    ev::ArchiveLinesChanged, ev::ArchiveFinished, ev::ArchiveAbsent, ev::ArchiveEmpty,
    ev::ArchiveStopped, ev::ArchiveSelected, ev::ArchiveRunEnded, ev::Connecting, ev::Disconnecting,
    ev::ConnectionChanged, ev::TimersChanged, ev::PortLost, ev::LineDown, ev::ModemWindow,
    ev::ModemLog, ev::DialFailed, ev::FileError, ev::ArchiveRetry, ev::LateBytes>;

// How the status line weighs a text. An outcome (what an operator's action came to: connecting,
// an acknowledgement, an archive's end, a lost line) stays on the line until the operator acts
// again; routine news (a request under way, a poll's answer, noise) never replaces a held
// outcome and is not kept in the line's log; progress of what the operator asked for
// ("Выполняется соединение") replaces what was held but holds nothing itself.
enum class News : uint8_t { Outcome, Routine, Progress };

// The weight of the status text of `e`.
News news_of(const EngineEvent& e);

// What the operator is told of an event: the status line's new text, and a message box that
// must be acknowledged. Either may be absent. `news` weighs the status text.
struct OperatorText {
    std::optional<std::string> status;
    std::optional<std::string> message;
    News news = News::Outcome;
    bool operator==(const OperatorText&) const = default;
};
OperatorText operator_text(const EngineEvent& e);

// The status text of a request for `command`, without the instrument number in front.
std::string request_text(uint8_t command);

// Text of the status line and message box when the port's device disappears.
extern const char* const kPortLostText;
// Status text once "Рассоединение" has ended.
extern const char* const kLineDownText;

// Whoever runs the engine (the station's controller, kalvorctl, a test) receives its events.
class EngineListener {
  public:
    virtual ~EngineListener() = default;
    virtual void on_event(const EngineEvent& e) = 0;
};

}  // namespace kalvor
