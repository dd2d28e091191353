// SPDX-License-Identifier: GPL-3.0-or-later
// Archives, auto-detection and the modem link against the simulated instruments on a pty.
#include <filesystem>

#include "e2e_fixture.h"
#include "model/file_io.h"

using namespace kalvor;
using e2e::Line;

namespace {

// This is a scratch folder under /tmp. It is removed along with its contents when the test ends.
struct Dir {
    std::string path;
    Dir() {
        char tmpl[] = "/tmp/kalvor-arch-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~Dir() { std::filesystem::remove_all(path); }
};

// The archive file the station must write for instrument `s`, computed from what the
// simulator holds.
std::string expected_file(Line& l, int s) {
    // The expected file is built through arline from each simulator record, numbered from 1. The
    // simulator is read inside drv->locked, as everywhere in these tests.
    ArchiveStore want;
    l.drv->locked([&] {
        const SimInstrument& in = l.sim->at(s);
        int n = 0;
        for (const SimRecord& r : in.archive)
            arline(want, l.m, s, ++n, stamp_text(r.stamp), r.values.data(),
                   static_cast<int>(r.values.size()));
        // locked passes back the lambda's value (call_up's result at the end of this file), so
        // each lambda returns one.
        return 0;
    });
    std::string out;
    // Each line ends in CR LF, so the comparison also checks line endings. Counting '\n' gives the
    // number of records.
    for (const auto& line : want.lines) out += line + "\r\n";
    return out;
}

std::string read_all(const std::string& path) {
    auto b = read_file(path);
    // A missing file reads as an empty string, so the comparison fails instead of the test
    // stopping.
    return b ? std::string(b->begin(), b->end()) : std::string();
}

void receive(Line& l, const Dir& d, std::vector<int> selector) {
    // The store root and each slot's data folder point into the scratch folder. With the fixed
    // name, instrument s's archive lands at pH<s>/1612.txt.
    l.store.drive_root = d.path;
    l.store.default_name = "1612.txt";
    for (int s = 1; s <= l.m.obj.kvo; ++s)
        l.m.slots[s].data_dir = d.path + "/pH" + std::to_string(s) + "/";
    l.engine->connect();
    // Receive-all with autosave on writes each instrument's file as its run ends.
    l.store.receive_all = true;
    l.store.autosave_off = false;
    l.engine->start_archive_run(selector);
    ASSERT_TRUE(l.run([&] { return l.ui.run_over; }, 20000));
}

}  // namespace

TEST(ArchiveE2E, FiveHundredRecordsArriveWhole) {
    SimOptions o;
    o.archive_records = 500;
    Line l(o);
    Dir d;
    receive(l, d, {1});
    EXPECT_EQ(l.ui.finished, std::vector<int>{1});
    EXPECT_EQ(l.store.bad, 0);
    const std::string file = read_all(d.path + "/pH1/1612.txt");
    // One '\n' per record, so 500 lines means no record was lost or doubled.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 500);
    EXPECT_EQ(file, expected_file(l, 1));
}

TEST(ArchiveE2E, DamagedRecordsAndNoiseLoseNothing) {
    SimOptions o;
    o.archive_records = 300;
    Line l(o);
    l.drv->locked([&] {
        // Three records are damaged and noise is put on the line. bad must count at least those
        // three, yet the saved file must still equal the simulator's records.
        l.sim->at(1).faults.damaged = {17, 18, 250};
        l.sim->line_faults().noise = 0.005;
        return 0;
    });
    Dir d;
    receive(l, d, {1});
    EXPECT_GE(l.store.bad, 3);
    EXPECT_EQ(read_all(d.path + "/pH1/1612.txt"), expected_file(l, 1));
}

TEST(ArchiveE2E, NoArchiveAndNoCountInReceiveAll) {
    SimOptions o;
    o.archive_records = 20;
    Line l(o);  // instrument 4 is silent
    l.drv->locked([&] {
        l.sim->at(2).faults.no_archive = true;
        return 0;
    });
    Dir d;
    // Instrument 3 finishes. Instrument 4 stays silent and is stopped. Instrument 2, which has no
    // archive, is then read on its own.
    receive(l, d, {3, 4});
    EXPECT_EQ(l.ui.finished, std::vector<int>{3});
    EXPECT_EQ(l.ui.stopped, std::vector<int>{4});  // no count within a quiet second: skipped
    EXPECT_EQ(read_all(d.path + "/pH3/1612.txt"), expected_file(l, 3));

    l.engine->start_archive_read(2);
    ASSERT_TRUE(l.run([&] { return !l.ui.absent.empty(); }));
    EXPECT_TRUE(std::holds_alternative<ev::ArchiveAbsent>(l.ui.told.back()));
    // An absent archive leaves no lines in the store.
    EXPECT_EQ(l.store.line_count, 0);
}

TEST(AutoDetectE2E, RowsThreeToFiveAreFilledFromTheInstruments) {
    SimOptions o;
    Line l(o);
    // Instrument 4 answers here; the object grows to five rows.
    l.drv->locked([&] {
        l.sim->at(4).faults.silent = false;
        return 0;
    });
    // The true rows are saved before cells 1–4 of rows 3 and 4 are cleared, so detection must fill
    // them back from the instruments.
    std::vector<CompRow> truth = {l.m.comp[3], l.m.comp[4]};
    for (int s = 3; s <= 4; ++s)
        for (int c = 1; c < 5; ++c) l.m.comp[s].cells[c].clear();
    l.engine->set_composition_row(3);
    l.engine->connect();
    // The object count is raised to 4 so that row 4 is in range for detection.
    l.m.obj.kvo = 4;
    l.engine->post(3, kCmdAutoDetect);
    ASSERT_TRUE(l.run([&] { return l.engine->idle(); }));
    for (int s = 3; s <= 4; ++s) {
        EXPECT_EQ(l.m.comp[s].type(), truth[s - 3].type());
        EXPECT_EQ(l.m.comp[s].poll(), "1");
        EXPECT_EQ(l.m.comp[s].data_dir(), "data/pH" + std::to_string(s) + "/");
        EXPECT_FALSE(l.m.comp[s].name().empty());
    }
    // nach_zap ran from the selected row: slot 3 has its type's defaults again.
    EXPECT_EQ(l.m.slots[3].parval[1].str(), l.m.types[numtip(l.m, 3)].par[3][1].str());
}

TEST(ModemE2E, InitDialConnectPollAndHangUp) {
    // The second argument puts the simulated modem on the line, as the AT exchange in modem_lines
    // shows.
    Line l(SimOptions{}, true);
    l.engine->connect();
    ASSERT_TRUE(l.run([&] { return l.engine->connected(); }, 1000));
    EXPECT_EQ(l.ui.modem_lines[0], "ATZ");
    EXPECT_EQ(l.ui.modem_lines[1], "OK");
    EXPECT_EQ(l.ui.modem_lines[2], "atdt 5551234");
    EXPECT_EQ(l.ui.modem_lines[3], "CONNECT 9600");
    std::size_t before = l.ui.decoded.size();
    // Three more decoded readings show that polling runs over the dialled link.
    ASSERT_TRUE(l.run([&] { return l.ui.decoded.size() >= before + 3; }));
    l.engine->disconnect();
    ASSERT_TRUE(l.run([&] { return !l.engine->modem_timer_on(); }, 1000));
    EXPECT_EQ(l.ui.modem_lines.back(), "ath");
    // After "ath", the modem reports no call up.
    bool up = l.drv->locked([&] { return l.modem->call_up(); });
    EXPECT_FALSE(up);
}
