// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/command_table.h"

#include <array>

#include "comm/instrument_cmds.h"

namespace kalvor {

namespace {

// code, request text, changes instrument, acknowledged, retried, sent once, dropped when
// quiet, given up on silence, sent unwatched, fresh tries.
constexpr std::array<CommandProps, 11> kTable = {{
    {kCmdSettingsRead, "-Чтение настройки прибора", false, false, true, false, false, false, true,
     true},
    {kCmdConfigWrite, "-Запись конфигурации", true, true, true, true, false, true, true},
    // Auto-detection asks the same address after every quiet second until it answers.
    {kCmdAutoDetect, "-Автоопределение", false, false, false, false, true, false, true},
    // The archive read keeps its own limits (count requests, bad records).
    {kCmdArchiveRead, "-Чтение архива", false, false, false, false, false, false, true},
    {kCmdArchiveErase, "-Удаление архива", true, true, true, true, false, true, true},
    {kCmdParamRead, "-Чтение параметров", false, false, true, false, true, false, true, true},
    {kCmdParamWrite, "-Запись параметров", true, true, true, false, false, true, true},
    // The poll is never pending; its three tries are counted by the poll scheduling.
    {kCmdPoll, "-Опрос датчиков", false, false, false, false, false, false, false},
    {kCmdClockRead, "-Чтение времени", false, false, true, true, true, false, true},
    {kCmdClockSet, "-Коррекция времени", true, true, true, false, false, true, true},
    {kCmdCodeD, "-Чтение кода D", false, false, true, true, true, false, true},
}};

}  // namespace

const CommandProps& command_props(uint8_t code) {
    for (const CommandProps& p : kTable)
        if (p.code == code) return p;
    static const CommandProps unknown{};
    return unknown;
}

}  // namespace kalvor
