// SPDX-License-Identifier: GPL-3.0-or-later
// Long current-graph tables are written and read in two halves on two threads: the halves meet
// at a line boundary, and the file and the table are the same as one line at a time gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/archive_store.h"
#include "archive/graph_table.h"

using namespace kalvor;

namespace {
constexpr double kSecond = 1.0 / 86400;

// `rows` samples of 3 columns, one a second from 23:50 on (the date changes midway), each with
// values of its own.
GraphTable table_of(int rows) {
    GraphTable g;
    g.ensure_rows(rows);
    g.count = rows;
    double t0 = 0;
    parse_stamp("31.12.26  23:50:00", t0);
    for (int n = 1; n <= rows; ++n) {
        g.t[static_cast<std::size_t>(n - 1)] = t0 + n * kSecond;
        g.value(n, 1) = n * 0.25;
        g.value(n, 2) = -n / 7.0;
        g.value(n, 3) = n % 2 ? 1e12 + n : -0.0;
    }
    return g;
}

// The text one line at a time.
std::vector<std::string> lines_of(const GraphTable& g, const std::vector<int>& dec) {
    std::vector<std::string> out;
    GraphTable one;
    one.ensure_rows(1);
    one.count = 1;
    for (int n = 1; n <= g.count; ++n) {
        one.t[0] = g.time(n);
        for (int j = 1; j <= 3; ++j) one.value(1, j) = g.value(n, j);
        out.push_back(graph_text(one, 3, dec));
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l;
    return s;
}
}  // namespace

TEST(GraphSplit, TextAndTableSameAsOneLineAtATime) {
    const std::vector<int> dec = {2, 4, 0};
    for (int rows : {999, 1000, 1001, 3001, 10000}) {
        const GraphTable g = table_of(rows);
        const std::vector<std::string> lines = lines_of(g, dec);
        const std::string text = graph_text(g, 3, dec);
        ASSERT_EQ(text, joined(lines)) << rows;

        GraphTable back;
        ASSERT_TRUE(graph_read_text(back, text).ok()) << rows;
        ASSERT_EQ(back.count, rows);
        for (int n = 1; n <= rows; ++n) {
            GraphTable one;
            ASSERT_TRUE(graph_read_text(one, lines[static_cast<std::size_t>(n - 1)]).ok());
            ASSERT_EQ(back.time(n), one.time(1)) << rows << " line " << n;
            for (int j = 1; j <= kGraphColumns; ++j)
                ASSERT_EQ(back.value(n, j), one.value(1, j)) << rows << " line " << n;
        }
        EXPECT_EQ(back.axis_min, back.time(1));
        EXPECT_EQ(back.axis_max, back.time(rows) + kFiveMinutes);
    }
}

// A bad line in either half stops the reading there and is named by its number in the file;
// lines beyond 10000 are left out unread, bad or not.
TEST(GraphSplit, BadLineInEitherHalfAndTheLineLimit) {
    const std::vector<int> dec = {1, 1, 1};
    struct Case {
        int rows, bad, count;
    };
    for (const Case c :
         {Case{3001, 1, 0}, Case{3001, 2, 1}, Case{3001, 1500, 1499}, Case{3001, 1501, 1500},
          Case{3001, 1502, 1501}, Case{3001, 3001, 3000}, Case{12000, 9999, 9998},
          Case{12000, 10000, 9999}, Case{12000, 10001, 10000}, Case{12000, 11500, 10000}}) {
        // The table holds 10000 samples: the lines beyond them repeat its last.
        std::vector<std::string> lines = lines_of(table_of(std::min(c.rows, kGraphSamples)), dec);
        lines.resize(static_cast<std::size_t>(c.rows), lines.back());
        lines[static_cast<std::size_t>(c.bad - 1)] = "16.12.26 xx:00:00   1,0\r\n";
        GraphTable g;
        const Status s = graph_read_text(g, joined(lines));
        EXPECT_EQ(g.count, c.count) << c.rows << " bad " << c.bad;
        if (c.bad <= kGraphSamples) {
            ASSERT_FALSE(s.ok()) << c.bad;
            EXPECT_NE(s.error().find("Строка " + std::to_string(c.bad) + " "), std::string::npos)
                << s.error();
        } else {
            EXPECT_TRUE(s.ok()) << c.bad;
        }
        for (int n = 1; n <= g.count; n += 997) {
            GraphTable one;
            ASSERT_TRUE(graph_read_text(one, lines[static_cast<std::size_t>(n - 1)]).ok());
            EXPECT_EQ(g.time(n), one.time(1)) << n;
            EXPECT_EQ(g.value(n, 2), one.value(1, 2)) << n;
        }
    }
}
