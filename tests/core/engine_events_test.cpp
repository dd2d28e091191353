// SPDX-License-Identifier: GPL-3.0-or-later
// What the operator is told of each engine event: one row per event, and a check that no
// event is left out of the table.
#include "comm/engine_events.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "comm/instrument_cmds.h"

using namespace kalvor;

namespace {
// Pins the status line and message box text that operator_text gives for each engine event. Each
// event shape has one row, and a check confirms that every alternative of EngineEvent appears at
// least once. A second test checks that news_of and the text's own weight agree on whether an
// event is an outcome, routine news or progress. Row pairs an event with the status and message it
// must give.
struct Row {
    EngineEvent event;
    // An absent value and an empty string differ here: the first means no status text, the second
    // an empty one, as for PollGaveUp and DetectDamaged.
    std::optional<std::string> status;
    // Of all the rows, only PortLost and FileError also give a message box text.
    std::optional<std::string> message;
};
}  // namespace

TEST(EngineEvents, EveryEventHasItsOperatorText) {
    // The third field of RequestSent changes the text: an archive read with 17 names that number,
    // a code read with 3 names code D3, and a command outside the table shows "?". Acknowledged
    // with a nonzero result reads as an error.
    const Row rows[] = {
        {ev::RequestSent{1, kCmdPoll, 0}, "1-Опрос датчиков", {}},
        {ev::RequestSent{3, kCmdSettingsRead, 0}, "3-Чтение настройки прибора", {}},
        {ev::RequestSent{2, kCmdArchiveRead, 0}, "2-Чтение архива", {}},
        {ev::RequestSent{2, kCmdArchiveRead, 17}, "2-Чтение 17", {}},
        {ev::RequestSent{1, kCmdCodeD, 3}, "1-Чтение кода D3", {}},
        {ev::RequestSent{4, kCmdClockSet, 0}, "4-Коррекция времени", {}},
        {ev::RequestSent{4, 0x33, 0}, "4-?", {}},
        {ev::LineAlive{}, "Связь есть", {}},
        {ev::Damaged{}, "CRC", {}},
        {ev::WrongCommand{}, "CMD", {}},
        {ev::WrongAcknowledgement{33}, "CMD<>33", {}},
        {ev::PollDecoded{1, 0}, {}, {}},
        {ev::PollGaveUp{2}, "", {}},
        {ev::PollCycle{}, {}, {}},
        {ev::PanelChanged{1}, {}, {}},
        {ev::CommandGaveUp{1, kCmdSettingsRead}, "Повторите действие", {}},
        {ev::SettingsReceived{5}, "5-OK!", {}},
        {ev::ParamsReceived{6}, "6-OK!", {}},
        {ev::ClockReceived{3, "01.03.24  00:00"}, "3-OK!", {}},
        {ev::CodeReceived{2, 1, "-100"}, "2-OK!", {}},
        {ev::CalibrationLive{1, "7.00"}, {}, {}},
        {ev::Acknowledged{4, kCmdClockSet, 0}, "4-OK!", {}},
        {ev::Acknowledged{4, kCmdClockSet, 3}, "4-Ошибка!", {}},
        {ev::DetectAnswered{}, "-OK!", {}},
        {ev::DetectDamaged{}, "", {}},
        {ev::DetectFound{5, "ПРИБОР 5", "PM-330"}, "5-ПРИБОР 5 PM-330", {}},
        {ev::CompositionChanged{5}, {}, {}},
        {ev::ArchiveCount{1, 12}, "1-Прием 12 записей", {}},
        {ev::ArchiveReceiving{1, 2}, "1-Прием 2", {}},
        {ev::ArchiveGauges{50, 1}, {}, {}},
        {ev::ArchiveLinesChanged{}, {}, {}},
        {ev::ArchiveFinished{1}, "OK!", {}},
        {ev::ArchiveAbsent{2}, "2-Архив отсутствует", {}},
        {ev::ArchiveEmpty{2}, "2-Архив пуст", {}},
        {ev::ArchiveStopped{2, false, 0}, "2-Нет ответа", {}},
        {ev::ArchiveStopped{2, true, 101}, "Error", {}},
        {ev::ArchiveStopped{2, false, 101, ev::ArchiveTrouble::Silence}, "2-Нет ответа", {}},
        {ev::ArchiveStopped{3, false, 101, ev::ArchiveTrouble::CutOff}, "3-Обрыв потока", {}},
        {ev::ArchiveRetry{2, 17, ev::ArchiveTrouble::CutOff}, {}, {}},
        {ev::LateBytes{1, 24}, {}, {}},
        {ev::ArchiveSelected{3}, {}, {}},
        {ev::ArchiveRunEnded{}, {}, {}},
        {ev::Connecting{}, "Выполняется соединение", {}},
        {ev::Disconnecting{}, "Выполняется рассоединение", {}},
        {ev::ConnectionChanged{true}, {}, {}},
        {ev::TimersChanged{true, false}, {}, {}},
        {ev::PortLost{}, kPortLostText, kPortLostText},
        {ev::LineDown{}, kLineDownText, {}},
        {ev::ModemWindow{true}, {}, {}},
        {ev::ModemLog{"OK"}, {}, {}},
        {ev::DialFailed{"NO ANSWER"}, "Соединение не установлено: NO ANSWER", {}},
        {ev::FileError{"Нет места на диске: cf.bin"}, {}, "Нет места на диске: cf.bin"},
    };
    std::set<std::size_t> covered;
    for (const Row& r : rows) {
        // A failure names the event by its variant index, since the rows carry no name.
        const OperatorText t = operator_text(r.event);
        EXPECT_EQ(t.status, r.status) << "event #" << r.event.index();
        EXPECT_EQ(t.message, r.message) << "event #" << r.event.index();
        // Indexes are counted, not rows, so several rows of one alternative, such as RequestSent,
        // count once.
        covered.insert(r.event.index());
    }
    // Adding an alternative to EngineEvent without a row here makes the two counts differ.
    EXPECT_EQ(covered.size(), std::variant_size_v<EngineEvent>) << "an event without a row";
}

// How the status line weighs each text: what an operator's action came to is an outcome held
// on the line, the line's own news is routine, connecting is progress.
TEST(EngineEvents, StatusTextsAreWeighedAsOutcomesRoutineOrProgress) {
    // DialFailed is built here with its error kind as well as its text. Disconnecting is weighed
    // as an outcome, while Connecting is progress.
    const std::pair<EngineEvent, News> rows[] = {
        {ev::RequestSent{1, kCmdPoll, 0}, News::Routine},
        {ev::LineAlive{}, News::Routine},
        {ev::Damaged{}, News::Routine},
        {ev::WrongCommand{}, News::Routine},
        {ev::PollGaveUp{2}, News::Routine},
        {ev::ArchiveReceiving{1, 2}, News::Routine},
        {ev::DetectAnswered{}, News::Routine},
        {ev::Connecting{}, News::Progress},
        {ev::Disconnecting{}, News::Outcome},
        {ev::Acknowledged{4, kCmdClockSet, 3}, News::Outcome},
        {ev::CommandGaveUp{1, kCmdSettingsRead}, News::Outcome},
        {ev::SettingsReceived{5}, News::Outcome},
        {ev::ClockReceived{3, "01.03.24  00:00"}, News::Outcome},
        {ev::ArchiveFinished{1}, News::Outcome},
        {ev::ArchiveEmpty{2}, News::Outcome},
        {ev::ArchiveStopped{2, false, 0}, News::Outcome},
        {ev::PortLost{}, News::Outcome},
        {ev::LineDown{}, News::Outcome},
        {ev::DialFailed{"BUSY", ErrorKind::Busy}, News::Outcome},
        {ev::DetectFound{5, "ПРИБОР 5", "PM-330"}, News::Outcome},
    };
    for (const auto& [event, news] : rows) {
        EXPECT_EQ(news_of(event), news) << "event #" << event.index();
        // The free function and the text built for the status line must give the same weight.
        EXPECT_EQ(operator_text(event).news, news) << "event #" << event.index();
    }
}
