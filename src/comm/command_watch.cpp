// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/command_watch.h"

#include "comm/command_table.h"
#include "comm/instrument_cmds.h"

namespace kalvor {

// Clearing sent_ means requests seen before this command's own request, such as a poll the engine
// sends first, cannot end it.
void CommandWatch::start(int slot, uint8_t command) {
    slot_ = slot;
    command_ = command;
    sent_ = false;
}

// Clears command_, so every later event is ignored until the next start; result holds the
// instrument's result byte and stays 0 for every other end.
std::optional<CommandOutcome> CommandWatch::end(CommandEnd how, int result) {
    CommandOutcome o{how, slot_, command_, result};
    command_ = 0;
    return o;
}

std::optional<CommandOutcome> CommandWatch::on_event(const EngineEvent& e) {
    if (!command_) return std::nullopt;
    // Losing the port ends the followed command whatever its slot; a connection change ends it
    // only when the line went down.
    if (std::holds_alternative<ev::PortLost>(e)) return end(CommandEnd::PortLost);
    if (const auto* c = std::get_if<ev::ConnectionChanged>(&e); c && !c->connected)
        return end(CommandEnd::Disconnected);
    // Other requests count only once this command's own request has gone out; before that, all
    // traffic is ignored, a poll included. A repeat of the own request just keeps sent_ set.
    if (const auto* r = std::get_if<ev::RequestSent>(&e)) {
        if (r->slot == slot_ && r->command == command_) {
            sent_ = true;
        } else if (sent_ && r->command != kCmdPoll) {
            // Another command went out before the answer: the engine has moved on.
            return end(CommandEnd::NoAnswer);
        } else if (sent_ && command_props(command_).sent_once &&
                   command_props(command_).acknowledged) {
            // A write sent once (configuration, erase): a poll after it means no
            // acknowledgement came.
            return end(CommandEnd::NoAnswer);
        }
        return std::nullopt;
    }
    // The engine dropping this command for this slot ends it as not answered.
    if (const auto* g = std::get_if<ev::CommandGaveUp>(&e);
        g && g->slot == slot_ && g->command == command_)
        return end(CommandEnd::NoAnswer);
    // Result 0 ends it as done; any other, say 3, ends it as refused, and outcome_text then shows
    // "(код ответа 3)".
    if (const auto* k = std::get_if<ev::Acknowledged>(&e);
        k && k->slot == slot_ && k->command == command_)
        return end(k->result == 0 ? CommandEnd::Done : CommandEnd::Refused, k->result);
    // Only the settings read and the parameter read end on their data; other reads end only by the
    // paths above.
    if (const auto* s = std::get_if<ev::SettingsReceived>(&e);
        s && s->slot == slot_ && command_ == kCmdSettingsRead)
        return end(CommandEnd::Done);
    if (const auto* p = std::get_if<ev::ParamsReceived>(&e);
        p && p->slot == slot_ && command_ == kCmdParamRead)
        return end(CommandEnd::Done);
    return std::nullopt;
}

namespace {
struct Words {
    const char* done;     // "настройка прочитана"
    const char* noun;     // "чтение настройки" (after "на")
    const char* refused;  // what the instrument would not take
};
// Commands without a case of their own share the general phrasing.
Words words(uint8_t command) {
    switch (command) {
        case kCmdSettingsRead:
            return {"настройка прочитана", "чтение настройки", "запрос настройки"};
        case kCmdConfigWrite:
            return {"настройка записана", "запись настройки", "настройку"};
        case kCmdParamRead:
            return {"параметры прочитаны", "чтение параметров", "запрос параметров"};
        case kCmdParamWrite:
            return {"параметры записаны", "запись параметров", "параметры"};
        case kCmdClockSet:
            return {"часы исправлены", "коррекцию времени", "коррекцию времени"};
        default:
            return {"команда выполнена", "команду", "команду"};
    }
}
}  // namespace

// Joins the slot number with the command's phrasing; a refused configuration write to slot 2 with
// result 5 reads "Прибор 2 не принял настройку (код ответа 5)".
std::string outcome_text(const CommandOutcome& o) {
    const std::string n = std::to_string(o.slot);
    const Words w = words(o.command);
    switch (o.end) {
        case CommandEnd::Done:
            return "Прибор " + n + ": " + w.done;
        case CommandEnd::Refused:
            return "Прибор " + n + " не принял " + w.refused + " (код ответа " +
                   std::to_string(o.result) + ")";
        case CommandEnd::NoAnswer:
            return "Прибор " + n + " не ответил на " + w.noun;
        case CommandEnd::PortLost:
            return std::string("Порт потерян (устройство отключено): ") + w.noun + ", прибор " + n +
                   ", не завершено";
        case CommandEnd::Disconnected:
            return std::string("Соединение разорвано: ") + w.noun + ", прибор " + n +
                   ", не завершено";
    }
    // Reached only by a value outside the enumerators, and then gives an empty text.
    return {};
}

}  // namespace kalvor
