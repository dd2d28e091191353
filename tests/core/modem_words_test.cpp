// SPDX-License-Identifier: GPL-3.0-or-later
// What the modem's answer to a dial means: each refusal word with its kind, and the texts that
// are no refusal at all.
#include <gtest/gtest.h>

#include "comm/modem_dialogue.h"

namespace kalvor {
namespace {

TEST(ModemWords, EachRefusalOfTheCallHasItsKind) {
    const struct {
        const char* text;
        std::optional<ErrorKind> kind;
    } rows[] = {
        {"BUSY", ErrorKind::Busy},
        {"NO CARRIER", ErrorKind::NoAnswer},
        {"NO ANSWER", ErrorKind::NoAnswer},
        {"NO DIALTONE", ErrorKind::LineDown},
        {"NO DIAL TONE", ErrorKind::LineDown},
        {"ERROR", ErrorKind::Refused},
        {"ATDT 5551234BUSY", ErrorKind::Busy},  // an echoed dial before the word
        {"CONNECT 9600", std::nullopt},
        {"OK", std::nullopt},
        {"RING", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(dial_failure(r.text), r.kind) << "«" << r.text << "»";
}

}  // namespace
}  // namespace kalvor
