// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "archive/archive_store.h"
#include "engine_harness.h"
#include "test_util.h"

using namespace kalvor;
using namespace enginetest;

namespace {
// A record of a 4-sensor instrument: number, year, minutes, values, block sum.
Bytes record(uint16_t n, float base) {
    Bytes r;
    put_u16(r, n);
    r.push_back(24);
    put_u24(r, 1440u * n);
    for (int k = 0; k < 4; ++k) put_f32(r, base + static_cast<float>(k));
    append_block_sum(r, r.data() + 2, r.size() - 2);
    return r;
}

// What an instrument with `total` records answers to an archive request: the count for record
// number 0, else the stream from the asked record on (no end marker); `change` may spoil a
// record before it is sent.
Bytes archive_reply(const Bytes& req, uint16_t total,
                    const std::function<void(uint16_t, Bytes&)>& change = {}) {
    const uint16_t n = get_u16(req.data() + 4);
    if (n == 0) {
        Bytes d;
        put_u16(d, total);
        return build_answer(kCmdArchiveRead, d);
    }
    Bytes s;
    for (uint16_t i = n; i <= total; ++i) {
        Bytes r = record(i, i);
        if (change) change(i, r);
        s.insert(s.end(), r.begin(), r.end());
    }
    return s;
}

struct ArchiveHarness {
    DeviceModel m;
    Recorder ui;
    Answers answers;
    ScriptPort port;
    ArchiveStore store;
    Engine engine{m, ui};
    ArchiveHarness(int n) {
        make_object(m, n);
        for (int s = 1; s <= n; ++s) engine.set_panel_shown(s, true);
        engine.set_port(&port);
        engine.set_archive(&store, &answers);
        engine.connect();
    }
    Bytes next_request(int limit = 60) {
        std::size_t before = port.sent.size();
        for (int i = 0; i < limit && port.sent.size() == before; ++i) engine.tick();
        return port.sent.size() > before ? port.sent.back() : Bytes{};
    }
    std::vector<int> finished() const { return ui.slots_of<ev::ArchiveFinished>(); }
    // Starts a read of instrument 1 whose count answer says `total`, up to the request for
    // record 1.
    void counted(uint16_t total) {
        engine.start_archive_read(1);
        next_request();
        Bytes d;
        put_u16(d, total);
        port.incoming = build_answer(kCmdArchiveRead, d);
        engine.tick();
        next_request();
    }
};
}  // namespace

TEST(ArchiveTransfer, CountThenRecordsThenFinished) {
    ArchiveHarness h(1);
    h.port.responder = [&](const Bytes& req) -> Bytes {
        if (Harness::command(req) != kCmdArchiveRead) return {};
        return archive_reply(req, 12);  // no end marker: record 12 of 12 finishes the read
    };
    h.engine.start_archive_read(1);
    Bytes r = h.next_request();
    EXPECT_EQ(r, (Bytes{0xA1, 0x03, 0x00, 0x40, 0x00, 0x00, crc8(r.data(), 6)}));
    h.engine.tick();
    EXPECT_EQ(h.ui.told.back(), (EngineEvent{ev::ArchiveCount{1, 12}}));
    r = h.next_request();
    EXPECT_EQ(get_u16(r.data() + 4), 1);
    h.engine.tick();
    EXPECT_EQ(h.ui.told.back(), EngineEvent{ev::ArchiveFinished{1}});
    EXPECT_EQ(h.store.line_count, 12);
    EXPECT_EQ(h.store.lines[9], "11.01.24  00:00  10,00   11,0  12,00   13,0   10");
    EXPECT_EQ(h.engine.pending(), 0);
    EXPECT_EQ(h.finished(), std::vector<int>{1});
    EXPECT_EQ(archive_request(1, 300)[4], 0x2C);
    EXPECT_EQ(archive_request(1, 300)[5], 0x01);
}

TEST(ArchiveTransfer, PartialRecordsWaitAndMarkersEndTheRead) {
    ArchiveHarness h(1);
    h.counted(5);
    Bytes s;
    for (uint16_t i = 1; i <= 3; ++i) {
        Bytes r = record(i, 0);
        s.insert(s.end(), r.begin(), r.end());
    }
    s.resize(60);  // two records and 12 bytes of the third
    h.port.incoming = s;
    h.engine.tick();
    EXPECT_EQ(h.store.line_count, 2);
    EXPECT_EQ(h.engine.received_bytes(), 12);
    EXPECT_EQ(h.ui.told.back(), (EngineEvent{ev::ArchiveReceiving{1, 2}}));
    // The rest of record 3, then the end marker.
    Bytes rest = record(3, 0);
    h.port.incoming.assign(rest.begin() + 12, rest.end());
    h.port.incoming.push_back(0x02);
    h.port.incoming.push_back(0xFD);
    h.engine.tick();
    EXPECT_EQ(h.store.line_count, 3);
    h.engine.tick();
    EXPECT_EQ(h.ui.told.back(), EngineEvent{ev::ArchiveFinished{1}});

    // No archive: exactly 00 FF.
    ArchiveHarness n(1);
    n.counted(5);
    n.port.incoming = {0x00, 0xFF};
    n.engine.tick();
    EXPECT_EQ(n.ui.told.back(), EngineEvent{ev::ArchiveAbsent{1}});
    EXPECT_EQ(n.store.total, 0);
    EXPECT_EQ(n.engine.pending(), 0);
    EXPECT_EQ(n.ui.slots_of<ev::ArchiveAbsent>(), std::vector<int>{1});
}

TEST(ArchiveTransfer, DamagedRecordIsEchoedAndAskedForAgain) {
    ArchiveHarness h(1);
    bool damaged_once = false;
    std::vector<int> asked;
    h.port.responder = [&](const Bytes& req) -> Bytes {
        if (req.size() == 1) return {};  // the echoed byte
        if (Harness::command(req) != kCmdArchiveRead) return {};
        asked.push_back(get_u16(req.data() + 4));
        return archive_reply(req, 5, [&](uint16_t i, Bytes& r) {
            if (i == 3 && !damaged_once) {
                r[8] ^= 0x01;
                damaged_once = true;
            }
        });
    };
    h.engine.start_archive_read(1);
    for (int i = 0; i < 200 && h.finished().empty(); ++i) h.engine.tick();
    EXPECT_EQ(asked, (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(h.store.bad, 1);
    EXPECT_EQ(h.store.line_count, 5);
    // The first byte of the damaged record went back to the instrument.
    bool echoed = false;
    for (const Bytes& b : h.port.sent) echoed = echoed || (b.size() == 1 && b[0] == 3);
    EXPECT_TRUE(echoed);
}

// A record whose block sum holds but that the archive cannot hold at its place (two bytes
// garbled in opposite directions keep the sum; records of a stream the station stopped earlier)
// is asked for again, and the archive's own record is taken. A record that comes the same way
// twice is the archive's own (a clock set back, a sensor that failed) and is taken as it is.
TEST(ArchiveTransfer, ImplausibleRecordsAreAskedAgainAndTakenWhenTheyRepeat) {
    // Keeps the block sum: the change of byte `i` undone in byte `j`.
    const auto shift = [](Bytes& r, std::size_t i, std::size_t j, int d) {
        r[i] = static_cast<uint8_t>(r[i] + d);
        r[j] = static_cast<uint8_t>(r[j] - d);
    };
    const std::string kThird = "04.01.24  00:00   3,00    4,0   5,00    6,0";
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        bool every_time;    // the instrument holds it so (else only the first send)
        int asked_again;    // requests for record 3 after the first one
        std::string third;  // the third line of the file
    } cases[] = {
        {"time before the record ahead, garbled once", [&](Bytes& r) { shift(r, 4, 6, -6); }, false,
         1, kThird},
        {"year past two digits, garbled once", [&](Bytes& r) { shift(r, 2, 6, 100); }, false, 1,
         kThird},
        {"value beyond any measurement, garbled once", [&](Bytes& r) { shift(r, 9, 10, 30); },
         false, 1, kThird},
        {"records from further along after a stopped stream", [](Bytes& r) { r = record(7, 7); },
         false, 1, kThird},
        {"clock set back: the archive's own",
         [](Bytes& r) {
             r = record(3, 3);
             r[4] = 0;  // the time of record 3 lies before record 2's
             r.resize(r.size() - 2);
             append_block_sum(r, r.data() + 2, r.size() - 2);
         },
         true, 1, "01.01.24  03:44   3,00    4,0   5,00    6,0"},
    };
    for (const Case& c : cases) {
        ArchiveHarness h(1);
        bool sent = false;
        int asked3 = 0;
        h.port.responder = [&](const Bytes& req) -> Bytes {
            if (req.size() == 1 || Harness::command(req) != kCmdArchiveRead) return {};
            if (get_u16(req.data() + 4) == 3) ++asked3;
            return archive_reply(req, 5, [&](uint16_t i, Bytes& r) {
                if (i == 3 && (c.every_time || !sent)) {
                    c.change(r);
                    sent = true;
                }
            });
        };
        h.engine.start_archive_read(1);
        for (int i = 0; i < 300 && h.finished().empty(); ++i) h.engine.tick();
        EXPECT_EQ(h.finished(), std::vector<int>{1}) << c.what;
        ASSERT_EQ(h.store.line_count, 5) << c.what;
        EXPECT_EQ(h.store.lines[2], c.third) << c.what;
        EXPECT_EQ(h.store.lines[3], "05.01.24  00:00   4,00    5,0   6,00    7,0") << c.what;
        EXPECT_EQ(asked3, c.asked_again) << c.what;
    }
}

TEST(ArchiveTransfer, ReceiveAllSkipsAnInstrumentWithoutACount) {
    testutil::TempDir dir;
    ArchiveHarness h(3);
    h.store.drive_root = dir.path();
    h.store.default_name = "1612.txt";
    h.answers.yes = true;
    for (int s = 1; s <= 3; ++s) h.m.slots[s].data_dir = dir.path() + "/" + std::to_string(s) + "/";
    h.port.responder = [&](const Bytes& req) -> Bytes {
        if (Harness::command(req) != kCmdArchiveRead || Harness::address(req) == 2) return {};
        return archive_reply(req, 3);
    };
    h.store.receive_all = true;
    h.store.autosave_off = false;
    h.engine.start_archive_run({1, 2, 3});
    for (int i = 0; i < 300 && h.ui.count<ev::ArchiveRunEnded>() == 0; ++i) h.engine.tick();
    EXPECT_EQ(h.finished(), (std::vector<int>{1, 3}));
    EXPECT_EQ(h.ui.slots_of<ev::ArchiveStopped>(), std::vector<int>{2});
    EXPECT_EQ(h.ui.slots_of<ev::ArchiveSelected>(), (std::vector<int>{2, 3}));
    EXPECT_EQ(h.ui.count<ev::ArchiveRunEnded>(), 1);
    EXPECT_FALSE(h.store.receive_all);
    EXPECT_TRUE(h.store.autosave_off);
    EXPECT_TRUE(std::filesystem::exists(dir.file("1/1612.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("2/1612.txt")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("3/1612.txt")));
}

namespace {
// A receive-all run over instruments 1..3 with `reply` answering archive requests; ticks until
// the run ends (or `limit` ticks).
struct ArchiveRun {
    testutil::TempDir dir;
    ArchiveHarness h{3};
    std::vector<std::pair<int, int>> asked;  // (instrument, record)
    explicit ArchiveRun(std::function<Bytes(int, const Bytes&)> reply, int limit = 20000) {
        h.store.drive_root = dir.path();
        h.store.default_name = "1612.txt";
        h.answers.yes = true;
        for (int s = 1; s <= 3; ++s)
            h.m.slots[s].data_dir = dir.path() + "/" + std::to_string(s) + "/";
        h.port.responder = [this, reply](const Bytes& req) -> Bytes {
            if (req.size() == 1 || Harness::command(req) != kCmdArchiveRead) return {};
            asked.push_back({Harness::address(req), get_u16(req.data() + 4)});
            return reply(Harness::address(req), req);
        };
        h.store.receive_all = true;
        h.store.autosave_off = false;
        h.engine.start_archive_run({1, 2, 3});
        for (int i = 0; i < limit && h.ui.count<ev::ArchiveRunEnded>() == 0; ++i) h.engine.tick();
    }
    int count_requests(int slot) const {
        int n = 0;
        for (auto [s, r] : asked) n += s == slot && r == 0 ? 1 : 0;
        return n;
    }
};

// Instrument 2's records from the 4th on fail their check: 3 good records, then the stop.
Bytes damaged_from_4(int s, const Bytes& req) {
    return archive_reply(req, 8, [s](uint16_t i, Bytes& r) {
        if (s == 2 && i >= 4) r[8] ^= 0x01;
    });
}
Bytes absent_at_2(int s, const Bytes& req) {
    if (s == 2 && get_u16(req.data() + 4) != 0) return Bytes{0x00, 0xFF};
    return archive_reply(req, 3);
}
}  // namespace

// Past an instrument that left no record, the run moves on and ends.
TEST(ArchiveTransfer, ReceiveAllMovesOnPastAnInstrumentThatLeftNoRecord) {
    // Instrument 2 reports 0 records: said once, never asked again.
    ArchiveRun empty([](int s, const Bytes& req) { return archive_reply(req, s == 2 ? 0 : 3); });
    EXPECT_EQ(empty.h.ui.count<ev::ArchiveRunEnded>(), 1);
    EXPECT_EQ(empty.h.finished(), (std::vector<int>{1, 3}));
    EXPECT_EQ(empty.h.ui.slots_of<ev::ArchiveEmpty>(), std::vector<int>{2});
    EXPECT_EQ(empty.count_requests(2), 1);

    // Every record of instrument 2 fails its check: stopped after 101 with the count.
    ArchiveRun damaged([](int s, const Bytes& req) {
        return archive_reply(req, 5, [s](uint16_t, Bytes& r) {
            if (s == 2) r[8] ^= 0x01;
        });
    });
    EXPECT_EQ(damaged.h.ui.count<ev::ArchiveRunEnded>(), 1);
    EXPECT_EQ(damaged.h.finished(), (std::vector<int>{1, 3}));
    EXPECT_TRUE(damaged.h.ui.was_told(ev::ArchiveStopped{2, true, 101}));
    EXPECT_EQ(damaged.h.ui.slots_of<ev::ArchiveSelected>(), (std::vector<int>{2, 3}));

    // Instrument 2 has no archive.
    ArchiveRun absent(absent_at_2);
    EXPECT_EQ(absent.h.ui.count<ev::ArchiveRunEnded>(), 1);
    EXPECT_EQ(absent.h.finished(), (std::vector<int>{1, 3}));
    EXPECT_EQ(absent.h.ui.slots_of<ev::ArchiveSelected>(), (std::vector<int>{2, 3}));
}

// Records received before a read stopped stay in the store: the run ends at that instrument,
// and no later read clears them; they can be saved.
TEST(ArchiveTransfer, RecordsReceivedBeforeAStopStayInTheStore) {
    ArchiveRun damaged(damaged_from_4);
    EXPECT_EQ(damaged.h.ui.count<ev::ArchiveRunEnded>(), 1);
    EXPECT_EQ(damaged.h.finished(), std::vector<int>{1});
    EXPECT_TRUE(damaged.h.ui.was_told(ev::ArchiveStopped{2, true, 101}));
    EXPECT_EQ(damaged.h.ui.slots_of<ev::ArchiveSelected>(), std::vector<int>{2});
    EXPECT_EQ(damaged.count_requests(3), 0);
    ASSERT_EQ(damaged.h.store.line_count, 3);
    EXPECT_EQ(damaged.h.store.lines.size(), 3u);
    EXPECT_FALSE(damaged.h.store.receive_all);
    EXPECT_TRUE(damaged.h.store.autosave_off);
    // Nothing of instrument 2 was written for it; the operator saves the list.
    EXPECT_FALSE(std::filesystem::exists(damaged.dir.file("2/1612.txt")));
    EXPECT_TRUE(arsave(damaged.h.store, damaged.dir.file("kept.txt")));
    EXPECT_EQ(testutil::slurp(damaged.dir.file("kept.txt")).size(),
              3 * (damaged.h.store.lines[0].size() + 2));
}

// A single read ("Принять") that stops keeps its records, and the store is told emptied only
// when a read starts.
TEST(ArchiveTransfer, SingleReadStoppedByDamageKeepsItsRecords) {
    ArchiveHarness h(2);
    h.port.responder = [](const Bytes& req) -> Bytes {
        if (req.size() == 1 || Harness::command(req) != kCmdArchiveRead) return {};
        return damaged_from_4(2, req);
    };
    h.engine.start_archive_read(2);
    EXPECT_EQ(h.ui.count<ev::ArchiveLinesChanged>(), 1);
    for (int i = 0; i < 20000 && h.ui.count<ev::ArchiveRunEnded>() == 0; ++i) h.engine.tick();
    EXPECT_TRUE(h.ui.was_told(ev::ArchiveStopped{2, true, 101}));
    EXPECT_EQ(h.store.line_count, 3);
    EXPECT_TRUE(h.ui.slots_of<ev::ArchiveSelected>().empty());
    // The engine asks nothing more of the line than polls.
    const std::size_t sent = h.port.sent.size();
    for (int i = 0; i < 100; ++i) h.engine.tick();
    for (std::size_t i = sent; i < h.port.sent.size(); ++i)
        EXPECT_NE(Harness::command(h.port.sent[i]), kCmdArchiveRead);
    EXPECT_EQ(h.store.line_count, 3);
}

// A spoiled or missing count answer is asked for again up to the retry limit; only then is
// the instrument given up.
TEST(ArchiveTransfer, CountIsAskedAgainWithinTheRetryLimit) {
    int spoiled = 0;
    ArchiveRun noisy([&](int s, const Bytes& req) {
        Bytes r = archive_reply(req, 3);
        if (s == 2 && get_u16(req.data() + 4) == 0 && spoiled < 3) {
            ++spoiled;
            r[5] ^= 0x10;
        }
        return r;
    });
    EXPECT_EQ(noisy.h.finished(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(noisy.count_requests(2), 4);
    EXPECT_TRUE(noisy.h.ui.slots_of<ev::ArchiveStopped>().empty());

    ArchiveRun silent(
        [](int s, const Bytes& req) { return s == 2 ? Bytes{} : archive_reply(req, 3); });
    EXPECT_EQ(silent.h.finished(), (std::vector<int>{1, 3}));
    EXPECT_EQ(silent.count_requests(2), 5);
    EXPECT_TRUE(silent.h.ui.was_told(ev::ArchiveStopped{2, false, 0, ev::ArchiveTrouble::Silence}));
}

TEST(ArchiveTransfer, LastRecordOf65535EndsTheReadWithoutWrapping) {
    ArchiveHarness h(1);
    h.counted(65535);
    h.store.next = 65534;  // as if 65533 records had come
    Bytes s = record(65534, 1);
    Bytes last = record(65535, 2);
    s.insert(s.end(), last.begin(), last.end());
    h.port.incoming = s;
    h.engine.tick();
    EXPECT_EQ(h.finished(), std::vector<int>{1});
    EXPECT_EQ(h.engine.pending(), 0);
    EXPECT_TRUE(h.next_request(30).size() != 7 || get_u16(h.port.sent.back().data() + 4) != 0)
        << "no count request after the last record";
}

TEST(ArchiveTransfer, ProgressGoesFromZeroToExactlyHundred) {
    ArchiveHarness h(1);
    bool spoiled = false;
    h.port.responder = [&](const Bytes& req) -> Bytes {
        if (req.size() == 1 || Harness::command(req) != kCmdArchiveRead) return {};
        return archive_reply(req, 12, [&](uint16_t i, Bytes& r) {
            if (i == 1 && !spoiled) {
                r[8] ^= 0x01;  // the first record fails once: 0 % with one damaged
                spoiled = true;
            }
        });
    };
    h.engine.start_archive_read(1);
    for (int i = 0; i < 400 && h.finished().empty(); ++i) h.engine.tick();
    std::vector<int> percents;
    for (const auto& e : h.ui.events)
        if (const auto* g = std::get_if<ev::ArchiveGauges>(&e))
            percents.push_back(g->received_percent);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(std::count(percents.begin(), percents.end(), 100), 1);
}

// A noisy line damages a record now and then: damage is counted in a row, so a long archive is
// read to its end however many records were damaged in all (a broken line, damaging every
// record, is still stopped: above). Silence after a request and a stream that breaks off inside
// a record are named apart from damage.
TEST(ArchiveTransfer, DamageCountsInARowAndSilenceAndCutOffAreNamedApart) {
    ArchiveHarness h(1);
    std::set<int> spoiled;
    h.port.responder = [&](const Bytes& req) -> Bytes {
        if (req.size() < 7 || Harness::command(req) != kCmdArchiveRead) return {};
        // As an instrument stops at its first damaged record, each stream carries one.
        bool one = false;
        return archive_reply(req, 600, [&](uint16_t i, Bytes& r) {
            if (!one && i % 4 == 0 && spoiled.insert(i).second) {
                r[8] ^= 0x01;
                one = true;
            }
        });
    };
    h.engine.start_archive_read(1);
    for (int i = 0; i < 100000 && h.finished().empty(); ++i) h.engine.tick();
    EXPECT_EQ(h.finished(), std::vector<int>{1});
    EXPECT_EQ(h.store.line_count, 600);
    EXPECT_EQ(h.store.bad, 150);
    EXPECT_TRUE(h.ui.slots_of<ev::ArchiveStopped>().empty());
    for (const auto& r : h.ui.all<ev::ArchiveRetry>())
        EXPECT_EQ(r.trouble, ev::ArchiveTrouble::Damaged) << r.record;

    ArchiveHarness q(1);
    int streams = 0;
    q.port.responder = [&](const Bytes& req) -> Bytes {
        if (req.size() < 7 || Harness::command(req) != kCmdArchiveRead) return {};
        if (get_u16(req.data() + 4) == 0) return archive_reply(req, 5);
        ++streams;
        if (streams == 1) return {};  // silence
        Bytes s = archive_reply(req, 5);
        if (streams == 2) s.resize(30);  // record 1 and 6 bytes of record 2
        return s;
    };
    q.engine.start_archive_read(1);
    for (int i = 0; i < 10000 && q.finished().empty(); ++i) q.engine.tick();
    EXPECT_EQ(q.finished(), std::vector<int>{1});
    EXPECT_EQ(q.store.line_count, 5);
    EXPECT_EQ(q.ui.all<ev::ArchiveRetry>(),
              (std::vector<ev::ArchiveRetry>{{1, 1, ev::ArchiveTrouble::Silence},
                                             {1, 2, ev::ArchiveTrouble::CutOff}}));
}

// On a paced line a count answer that a starved instrument or computer hands over late, after
// the quiet time but within the second before the request is repeated, is still taken.
TEST(ArchiveTransfer, PacedLineTakesALateCountAnswer) {
    ArchiveHarness h(1);
    int64_t now = 1000;
    h.engine.set_pace({50, 19200});
    h.engine.set_monotonic([&] { return now; });
    h.engine.start_archive_read(1);
    for (int i = 0; i < 100 && h.port.sent.empty(); ++i, ++now) h.engine.tick();
    ASSERT_EQ(h.port.sent.size(), 1u);
    for (int i = 0; i < 600; ++i, ++now) h.engine.tick();
    Bytes d;
    put_u16(d, 7);
    h.port.incoming = build_answer(kCmdArchiveRead, d);
    h.engine.tick();
    EXPECT_EQ(h.ui.all<ev::ArchiveCount>(), (std::vector<ev::ArchiveCount>{{1, 7}}));
    EXPECT_EQ(h.port.sent.size(), 1u);
    EXPECT_EQ(h.engine.late_bytes(), 0u);
}
