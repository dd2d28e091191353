// SPDX-License-Identifier: GPL-3.0-or-later
// Following a posted command through the engine's events to what the operator is told.
#include "comm/command_watch.h"

#include <gtest/gtest.h>

#include <vector>

#include "comm/instrument_cmds.h"

using namespace kalvor;

// Starts a watch on slot 4 for one command, feeds each case's events in turn, and checks that only
// the last event may end it, with the expected outcome, and that an ended watch stays silent. A
// second test fixes the operator's text for each kind of end.
TEST(CommandWatch, EndsOfAPostedCommand) {
    struct Case {
        const char* what;
        uint8_t command;
        std::vector<EngineEvent> events;
        std::optional<CommandOutcome> want;  // after the last event; none: still waiting
    } cases[] = {
        {"settings read answered",
         kCmdSettingsRead,
         {ev::RequestSent{4, kCmdSettingsRead}, ev::SettingsReceived{4}},
         CommandOutcome{CommandEnd::Done, 4, kCmdSettingsRead, 0}},
        {"another instrument's settings do not end it",
         kCmdSettingsRead,
         {ev::RequestSent{4, kCmdSettingsRead}, ev::SettingsReceived{2}},
         std::nullopt},
        {"parameter read given up",
         kCmdParamRead,
         {ev::RequestSent{4, kCmdParamRead}, ev::RequestSent{4, kCmdParamRead},
          ev::CommandGaveUp{4, kCmdParamRead}},
         CommandOutcome{CommandEnd::NoAnswer, 4, kCmdParamRead, 0}},
        {"parameter write refused",
         kCmdParamWrite,
         {ev::RequestSent{4, kCmdParamWrite}, ev::Acknowledged{4, kCmdParamWrite, 3}},
         CommandOutcome{CommandEnd::Refused, 4, kCmdParamWrite, 3}},
        {"configuration write acknowledged",
         kCmdConfigWrite,
         {ev::RequestSent{4, kCmdConfigWrite}, ev::Acknowledged{4, kCmdConfigWrite, 0}},
         CommandOutcome{CommandEnd::Done, 4, kCmdConfigWrite, 0}},
        {"configuration write sent once, then polling goes on",
         kCmdConfigWrite,
         {ev::RequestSent{1, kCmdPoll}, ev::RequestSent{4, kCmdConfigWrite},
          ev::RequestSent{1, kCmdPoll}},
         CommandOutcome{CommandEnd::NoAnswer, 4, kCmdConfigWrite, 0}},
        {"polls before the write went out do not end it",
         kCmdConfigWrite,
         {ev::RequestSent{1, kCmdPoll}, ev::RequestSent{2, kCmdPoll}},
         std::nullopt},
        {"port lost",
         kCmdParamWrite,
         {ev::RequestSent{4, kCmdParamWrite}, ev::PortLost{}},
         CommandOutcome{CommandEnd::PortLost, 4, kCmdParamWrite, 0}},
        {"disconnected",
         kCmdSettingsRead,
         {ev::ConnectionChanged{false}},
         CommandOutcome{CommandEnd::Disconnected, 4, kCmdSettingsRead, 0}},
    };
    // For a configuration write, the next request after it, even a poll to another instrument,
    // ends it as NoAnswer, while polls sent before it are ignored.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CommandWatch w;
        // The slot comes from start, which is why the disconnect case, whose only event names no
        // instrument, still reports slot 4.
        w.start(4, c.command);
        std::optional<CommandOutcome> got;
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            got = w.on_event(c.events[i]);
            // Every event before the last must return nothing, so an outcome cannot come early and
            // then be overwritten.
            if (i + 1 < c.events.size()) {
                ASSERT_FALSE(got) << "ended early at event " << i;
            }
        }
        EXPECT_EQ(got, c.want);
        // The watch is still running exactly when no outcome is expected.
        EXPECT_EQ(w.watching(), !c.want.has_value());
        if (c.want) {
            // Replaying the ending event must give nothing, so a watch reports its end only once.
            EXPECT_FALSE(w.on_event(c.events.back()));  // ended once
        }
    }
}

// The refusal text carries the instrument's answer code, and a lost port names the unfinished
// command and its instrument.
TEST(CommandWatch, OperatorTexts) {
    EXPECT_EQ(outcome_text({CommandEnd::Done, 4, kCmdParamWrite, 0}),
              "Прибор 4: параметры записаны");
    EXPECT_EQ(outcome_text({CommandEnd::Refused, 4, kCmdConfigWrite, 1}),
              "Прибор 4 не принял настройку (код ответа 1)");
    EXPECT_EQ(outcome_text({CommandEnd::NoAnswer, 2, kCmdSettingsRead, 0}),
              "Прибор 2 не ответил на чтение настройки");
    EXPECT_EQ(outcome_text({CommandEnd::PortLost, 4, kCmdParamRead, 0}),
              "Порт потерян (устройство отключено): чтение параметров, прибор 4, не завершено");
}
