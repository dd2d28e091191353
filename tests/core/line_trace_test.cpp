// SPDX-License-Identifier: GPL-3.0-or-later
// The decoded traffic log: how frames are cut and named, and how the file rotates.
#include "comm/line_trace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "comm/frame.h"
#include "comm/instrument_cmds.h"
#include "test_util.h"

namespace kalvor {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds a whole poll answer with build_answer: a status byte of 1, then the two floats in
// put_f32's layout; the decoder is expected to name it as "состояние 1, значения" followed by both
// values.
Bytes poll_answer(float a, float b) {
    Bytes d = {0x01};
    put_f32(d, a);
    put_f32(d, b);
    return build_answer(kCmdPoll, d);
}

// Takes the first vector by value, so the caller's bytes stay untouched while the second is
// appended to the copy; used to put stray bytes ahead of a frame.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each case sends one request, feeds the received pieces in order, then flushes, and compares the
// received entries one by one with the expected meanings and bytes.
TEST(TraceDecoder, CutsAndNamesWhatCrossesTheLine) {
    const Bytes poll = build_request(2, kCmdPoll, {9});
    const Bytes good = poll_answer(7.25f, 21.5f);
    Bytes damaged = good;
    // One flipped bit inside the answer: the frame keeps its length but its checksum no longer
    // matches.
    damaged[6] ^= 0x40;
    const struct {
        const char* what;
        Bytes request;
        std::vector<Bytes> reads;  // received in these pieces
        std::vector<std::string> meanings;
        std::vector<Bytes> bytes;  // of the received entries
    } cases[] = {
        {"an answer in one piece",
         poll,
         {good},
         {"ответ, прибор 2: Опрос датчиков (0x80), состояние 1, значения 7.25 21.5"},
         {good}},
        {"an answer cut across three reads",
         poll,
         {Bytes(good.begin(), good.begin() + 2), Bytes(good.begin() + 2, good.begin() + 9),
          Bytes(good.begin() + 9, good.end())},
         {"ответ, прибор 2: Опрос датчиков (0x80), состояние 1, значения 7.25 21.5"},
         {good}},
        {"a damaged answer",
         poll,
         {damaged},
         {"ответ повреждён (прибор 2): контрольная сумма не сходится"},
         {damaged}},
        {"stray bytes before the answer",
         poll,
         {cat({0x13, 0x37}, good)},
         {"лишние байты перед кадром",
          "ответ, прибор 2: Опрос датчиков (0x80), состояние 1, значения 7.25 21.5"},
         {{0x13, 0x37}, good}},
        {"the answer of another command",
         poll,
         {build_answer(kCmdClockRead, {1, 2, 3, 4})},
         {"ответ, прибор 2: Чтение времени (0x90), ошибка: ждали Опрос датчиков (0x80)"},
         {build_answer(kCmdClockRead, {1, 2, 3, 4})}},
        {"a refused write",
         build_request(4, kCmdClockSet, {1, 2, 3, 4, 5, 6}),
         {build_answer(kCmdClockSet, {3})},
         {"ответ, прибор 4: Коррекция времени (0xA0), отказ, код 3"},
         {build_answer(kCmdClockSet, {3})}},
        {"an archive count",
         build_request(1, kCmdArchiveRead, {0, 0}),
         {build_answer(kCmdArchiveRead, {0x2C, 0x01})},
         {"ответ, прибор 1: Чтение архива (0x40), записей 300"},
         {build_answer(kCmdArchiveRead, {0x2C, 0x01})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TraceDecoder d;
        // A request always yields exactly one entry, marked as sent, carrying the request's bytes;
        // rfind at position 0 is a starts-with check on its meaning.
        auto sent = d.sent(c.request.data(), c.request.size());
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(sent[0].sent);
        EXPECT_EQ(sent[0].bytes, c.request);
        EXPECT_EQ(sent[0].meaning.rfind("запрос, прибор ", 0), 0u) << sent[0].meaning;
        std::vector<TraceEntry> got;
        // Entries are gathered across reads: a piece that ends inside a frame yields nothing yet,
        // so an answer cut in three comes out as one entry.
        for (const Bytes& r : c.reads) {
            auto e = d.received(r.data(), r.size());
            got.insert(got.end(), e.begin(), e.end());
        }
        // Whatever is still held after the last read only comes out through flush; without it
        // trailing entries would be missed.
        auto rest = d.flush();
        got.insert(got.end(), rest.begin(), rest.end());
        // The count is asserted first so the loop below never indexes past either vector.
        ASSERT_EQ(got.size(), c.meanings.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_FALSE(got[i].sent);
            EXPECT_EQ(got[i].meaning, c.meanings[i]);
            EXPECT_EQ(got[i].bytes, c.bytes[i]);
        }
    }
}

// A partial answer still held when the next request goes out is reported as cut off, ahead of that
// request's own entry.
TEST(TraceDecoder, LeftoversAreReportedWhenTheNextRequestGoesOut) {
    TraceDecoder d;
    const Bytes poll = build_request(3, kCmdPoll, {9});
    d.sent(poll.data(), poll.size());
    const Bytes good = poll_answer(1.0f, 2.0f);
    // Six bytes are fewer than the whole answer, so received reports nothing for them.
    const Bytes half(good.begin(), good.begin() + 6);
    EXPECT_TRUE(d.received(half.data(), half.size()).empty());
    auto next = d.sent(poll.data(), poll.size());
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0].meaning, "ответ оборван (прибор 3)");
    EXPECT_EQ(next[0].bytes, half);
    EXPECT_TRUE(next[1].sent);
    // Archive records are not frames: they are reported as one piece of the stream.
    const Bytes rec = build_request(3, kCmdArchiveRead, {5, 0});
    d.sent(rec.data(), rec.size());
    // After an archive read the bytes are not cut into frames: 40 bytes are held and flush reports
    // them as one entry with their count.
    const Bytes stream(40, 0x11);
    EXPECT_TRUE(d.received(stream.data(), stream.size()).empty());
    auto tail = d.flush();
    ASSERT_EQ(tail.size(), 1u);
    EXPECT_EQ(tail[0].meaning, "записи архива (прибор 3), 40 байт");
    // A modem command is shown as its text.
    const std::string at = "ATZ\r";
    // Modem text is passed as raw bytes; the entry shows the text itself, carriage return
    // included.
    auto modem = d.sent(reinterpret_cast<const uint8_t*>(at.data()), at.size());
    EXPECT_EQ(modem.back().meaning, "модему: ATZ\r");
    // The expected format: the prefix, ">" for a sent entry, the bytes in upper-case hex separated
    // by spaces, then "|" and the meaning.
    EXPECT_EQ(trace_line("T", {true, {0xA1, 0x0F}, "x"}), "T > A1 0F | x");
}

// A missing file gives an empty vector, since the stream fails on its first getline.
std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(TraceFile, RotatesBeforeTheLimitAndKeepsTheNewestLines) {
    testutil::TempDir dir;
    const std::string path = dir.file("line.trace");
    const std::size_t limit = 100;
    TraceFile f(path, limit);
    // 30 lines of 10 bytes with the newline: three files' worth; the last two files remain.
    for (int i = 0; i < 30; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "line %04d", i);
        ASSERT_TRUE(f.write_line(line).ok());
        EXPECT_LE(std::filesystem::file_size(path), limit);
    }
    const auto older = lines_of(path + ".1"), newer = lines_of(path);
    ASSERT_EQ(older.size(), 10u);
    ASSERT_EQ(newer.size(), 10u);
    EXPECT_EQ(older.front(), "line 0010");
    EXPECT_EQ(newer.front(), "line 0020");
    EXPECT_EQ(newer.back(), "line 0029");
    // A file that grew before this run is continued and rotated by its real size.
    TraceFile again(path, limit);
    ASSERT_TRUE(again.write_line("line 0030").ok());
    EXPECT_EQ(lines_of(path + ".1").back(), "line 0029");
    EXPECT_EQ(lines_of(path), std::vector<std::string>{"line 0030"});
    // A folder that does not exist is reported, not crashed on.
    TraceFile nowhere(dir.file("no/such/folder/line.trace"), limit);
    auto st = nowhere.write_line("x");
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().find("не открывается"), std::string::npos);
}

}  // namespace
}  // namespace kalvor
