// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/engine_events.h"

#include "comm/command_table.h"
#include "comm/instrument_cmds.h"

namespace kalvor {

// Both texts are shared: kLineDownText is the status of LineDown, and kPortLostText is the
// fallback for a PortLost that brings no text of its own.
const char* const kLineDownText = "Рассоединено: связи с приборами нет";
const char* const kPortLostText =
    "Порт потерян: устройство отключено. Проверьте подключение и откройте объект заново.";

// A command missing from the command table gets the table's default request text "-?".
std::string request_text(uint8_t command) {
    return command_props(command).request_text;
}

namespace {

std::string n(int v) {
    return std::to_string(v);
}

// One overload per event type of EngineEvent: std::visit must find one for each alternative, so an
// event type added to the variant without an overload here does not compile.
struct Texts {
    // status gives a status text and no message box; none gives neither, so the status line is
    // told nothing.
    OperatorText status(std::string s) const { return {std::move(s), std::nullopt}; }
    OperatorText none() const { return {}; }

    // An archive read with a record number shows that number, so slot 2 and record 17 give
    // "2-Чтение 17"; the count request (detail 0) takes the table's text. A code-D read appends
    // its channel after the text.
    OperatorText operator()(const ev::RequestSent& e) const {
        if (e.command == kCmdArchiveRead && e.detail != 0)
            return status(n(e.slot) + "-Чтение " + n(e.detail));
        if (e.command == kCmdCodeD)
            return status(n(e.slot) + request_text(e.command) + n(e.detail));
        return status(n(e.slot) + request_text(e.command));
    }
    OperatorText operator()(const ev::LineAlive&) const { return status("Связь есть"); }
    OperatorText operator()(const ev::Damaged&) const { return status("CRC"); }
    OperatorText operator()(const ev::WrongCommand&) const { return status("CMD"); }
    OperatorText operator()(const ev::WrongAcknowledgement& e) const {
        return status("CMD<>" + n(e.command));
    }
    OperatorText operator()(const ev::PollDecoded&) const { return none(); }
    // An empty status text is set here, unlike none(), which sets no status at all.
    OperatorText operator()(const ev::PollGaveUp&) const { return status(""); }
    OperatorText operator()(const ev::PollCycle&) const { return none(); }
    OperatorText operator()(const ev::PanelChanged&) const { return none(); }
    OperatorText operator()(const ev::CommandGaveUp&) const { return status("Повторите действие"); }
    OperatorText operator()(const ev::SettingsReceived& e) const {
        return status(n(e.slot) + "-OK!");
    }
    OperatorText operator()(const ev::ParamsReceived& e) const {
        return status(n(e.slot) + "-OK!");
    }
    OperatorText operator()(const ev::ClockReceived& e) const { return status(n(e.slot) + "-OK!"); }
    OperatorText operator()(const ev::CodeReceived& e) const { return status(n(e.slot) + "-OK!"); }
    OperatorText operator()(const ev::CalibrationLive&) const { return none(); }
    OperatorText operator()(const ev::Acknowledged& e) const {
        return status(n(e.slot) + (e.result == 0 ? "-OK!" : "-Ошибка!"));
    }
    OperatorText operator()(const ev::DetectAnswered&) const { return status("-OK!"); }
    OperatorText operator()(const ev::DetectDamaged&) const { return status(""); }
    OperatorText operator()(const ev::DetectFound& e) const {
        return status(n(e.slot) + "-" + e.name + " " + e.type);
    }
    OperatorText operator()(const ev::CompositionChanged&) const { return none(); }
    // The count, then each record received, shows under the slot; slot 1 with 250 records gives
    // "1-Прием 250 записей".
    OperatorText operator()(const ev::ArchiveCount& e) const {
        return status(n(e.slot) + "-Прием " + n(e.total) + " записей");
    }
    OperatorText operator()(const ev::ArchiveReceiving& e) const {
        return status(n(e.slot) + "-Прием " + n(e.record));
    }
    OperatorText operator()(const ev::ArchiveGauges&) const { return none(); }
    OperatorText operator()(const ev::ArchiveLinesChanged&) const { return none(); }
    OperatorText operator()(const ev::ArchiveFinished&) const { return status("OK!"); }
    OperatorText operator()(const ev::ArchiveAbsent& e) const {
        return status(n(e.slot) + "-Архив отсутствует");
    }
    OperatorText operator()(const ev::ArchiveEmpty& e) const {
        return status(n(e.slot) + "-Архив пуст");
    }
    // A noisy stop shows "Error" whatever its cause; otherwise a cut-off stream and silence each
    // get their own text.
    OperatorText operator()(const ev::ArchiveStopped& e) const {
        if (e.noisy) return status("Error");
        if (e.why == ev::ArchiveTrouble::CutOff) return status(n(e.slot) + "-Обрыв потока");
        return status(n(e.slot) + "-Нет ответа");
    }
    OperatorText operator()(const ev::ArchiveRetry&) const { return none(); }
    OperatorText operator()(const ev::LateBytes&) const { return none(); }
    OperatorText operator()(const ev::ArchiveSelected&) const { return none(); }
    OperatorText operator()(const ev::ArchiveRunEnded&) const { return none(); }
    OperatorText operator()(const ev::Connecting&) const {
        return status("Выполняется соединение");
    }
    OperatorText operator()(const ev::Disconnecting&) const {
        return status("Выполняется рассоединение");
    }
    OperatorText operator()(const ev::ConnectionChanged&) const { return none(); }
    OperatorText operator()(const ev::TimersChanged&) const { return none(); }
    // The same text goes to the status line and to the message box: the port's own words when it
    // gave any, kPortLostText otherwise.
    OperatorText operator()(const ev::PortLost& l) const {
        const std::string text = l.text.empty() ? std::string(kPortLostText) : l.text;
        return {text, text};
    }
    OperatorText operator()(const ev::LineDown&) const { return status(kLineDownText); }
    OperatorText operator()(const ev::ModemWindow&) const { return none(); }
    OperatorText operator()(const ev::ModemLog&) const { return none(); }
    OperatorText operator()(const ev::DialFailed& e) const {
        return status("Соединение не установлено: " + e.line);
    }
    // A file error gives only a message box and leaves the status line alone.
    OperatorText operator()(const ev::FileError& e) const { return {std::nullopt, e.text}; }
};

}  // namespace

// Connecting alone is progress and the listed events are outcomes; every other event, PollGaveUp
// and WrongCommand among them, is routine, so its text never replaces a held outcome.
News news_of(const EngineEvent& e) {
    if (std::holds_alternative<ev::Connecting>(e)) return News::Progress;
    const bool outcome =
        std::holds_alternative<ev::Disconnecting>(e) ||
        std::holds_alternative<ev::ConnectionChanged>(e) ||
        std::holds_alternative<ev::Acknowledged>(e) ||
        std::holds_alternative<ev::CommandGaveUp>(e) ||
        std::holds_alternative<ev::SettingsReceived>(e) ||
        std::holds_alternative<ev::ParamsReceived>(e) ||
        std::holds_alternative<ev::ClockReceived>(e) ||
        std::holds_alternative<ev::CodeReceived>(e) ||
        std::holds_alternative<ev::ArchiveFinished>(e) ||
        std::holds_alternative<ev::ArchiveAbsent>(e) ||
        std::holds_alternative<ev::ArchiveEmpty>(e) ||
        std::holds_alternative<ev::ArchiveStopped>(e) || std::holds_alternative<ev::PortLost>(e) ||
        std::holds_alternative<ev::LineDown>(e) || std::holds_alternative<ev::DialFailed>(e) ||
        std::holds_alternative<ev::FileError>(e) || std::holds_alternative<ev::DetectFound>(e);
    return outcome ? News::Outcome : News::Routine;
}

// The weight is set from news_of after the visit, so the overloads never set news, and
// OperatorText's default of Outcome never survives.
OperatorText operator_text(const EngineEvent& e) {
    OperatorText t = std::visit(Texts{}, e);
    t.news = news_of(e);
    return t;
}

}  // namespace kalvor
