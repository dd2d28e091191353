// SPDX-License-Identifier: GPL-3.0-or-later
// kalvorctl report over a month of records in the station's history: the PDF's text holds the
// instrument, the period, each signal's figures computed here, and the calibrations; a report
// that may not be written leaves what is there alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "history/sqlite_history.h"
#include "model/object_file.h"
#include "model/types_file.h"

namespace {

using cli_e2e::run;
using cli_e2e::run_both;
namespace fs = std::filesystem;

// Formats v with dec digits after the point through printf's %.*f, the way the figures are
// expected in the PDF; for example 3.14159 with dec 2 gives "3.14".
std::string fixed(double v, int dec) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", dec, v);
    return buf;
}

// A station folder with the demo files and a history holding March 2026 for instrument 1:
// a record every 10 minutes, each signal a slow wave of its own, and two calibrations (one in
// February, outside the period).
struct MonthStation {
    std::string dir;
    kalvor::DeviceModel m;
    std::vector<kalvor::HistoryRecord> recs;
    int nvis = 0;
    // The order matters: demo-files must write pHtip.tp and demo.dt before they are read, and nvis
    // comes from the type findtip picks for instrument 1, so every record gets one value per
    // signal of that type.
    MonthStation() {
        char tmpl[] = "/tmp/kalvor-report-XXXXXX";
        dir = ::mkdtemp(tmpl);
        int rc = 0;
        run(std::string(KALVORCTL_PATH) + " demo-files " + dir, &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(kalvor::rdf_tip(dir + "/pHtip.tp", m));
        EXPECT_TRUE(kalvor::rdf_cfg(dir + "/demo.dt", m));
        nvis = m.types[kalvor::findtip(m, 1)].nvis;
        auto h = kalvor::SqliteHistory::open(dir + "/history.sqlite");
        EXPECT_TRUE(h) << h.error();
        const kalvor::HistoryInstrument key{1, m.slots[1].data_dir.str()};
        const int64_t start = kalvor::civil_minute({2026, 3, 1, 0, 0, 0});
        // 144 ten-minute records a day over 31 days gives 4464 records, the count the report test
        // expects; minute stamps run start, start+10, … and the second field counts from 1.
        for (int i = 0; i < 31 * 144; ++i) {
            kalvor::HistoryRecord r{start + i * 10, i + 1, {}};
            // Signal k sits around 7+k with two sine waves of its own period, so each signal has a
            // different minimum, maximum and mean.
            for (int k = 1; k <= nvis; ++k)
                r.values.push_back(static_cast<float>(
                    7.0 + k + 1.7 * std::sin(i / (40.0 + 13 * k)) + 0.3 * std::sin(i * 0.37 * k)));
            (*h)->add(key, r);
            // A copy of every record is kept so the test can compute the figures itself rather
            // than trust the report's.
            recs.push_back(r);
        }
        // The records must be flushed to history.sqlite before kalvorctl opens that file.
        EXPECT_TRUE((*h)->flush());
        kalvor::CalibrationEntry in{kalvor::civil_minute({2026, 3, 5, 14, 30, 0}),
                                    1,
                                    {{4.01, 812}, {6.86, 1530}, {9.18, 2101}},
                                    {0.125, 0.0371, 0},
                                    {0.1375, 0.03695, 0},
                                    "pult-2"};
        // The same calibration, moved to February and given its own host name, lets the test check
        // that calibrations outside the period are left out.
        kalvor::CalibrationEntry before = in;
        before.minute = kalvor::civil_minute({2026, 2, 20, 9, 0, 0});
        before.host = "old-host";
        EXPECT_TRUE((*h)->add_calibration(key, before));
        EXPECT_TRUE((*h)->add_calibration(key, in));
    }
    ~MonthStation() { fs::remove_all(dir); }
    // The command runs in the station folder, so the relative demo.dt, pHtip.tp and --out paths
    // resolve there; exec makes kalvorctl the process whose exit code comes back.
    std::string ctl(const std::string& args) const {
        return "cd " + dir + " && exec " + KALVORCTL_PATH + " report --object demo.dt --types " +
               "pHtip.tp --instrument 1 " + args;
    }
};

TEST(ReportE2E, AMonthReportHoldsTheFiguresAndTheCalibrations) {
    MonthStation st;
    ASSERT_GT(st.nvis, 0);
    int rc = 0;
    const std::string out =
        run_both(st.ctl("--from 2026-03-01 --to 2026-03-31 --out march.pdf"), &rc);
    ASSERT_EQ(rc, 0) << out;
    // When KALVOR_SHOT_DIR is set, the PDF is also copied there to be looked at.
    if (const char* shots = std::getenv("KALVOR_SHOT_DIR"))
        fs::copy_file(st.dir + "/march.pdf", std::string(shots) + "/report-march.pdf",
                      fs::copy_options::overwrite_existing);
    // "-" makes pdftotext write the text to standard output, and -layout keeps each table row on
    // one line.
    const std::string text = run("pdftotext -layout " + st.dir + "/march.pdf -", &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_NE(text.find(st.m.slots[1].name.str()), std::string::npos) << text;
    EXPECT_NE(text.find(st.m.obj.name), std::string::npos);
    EXPECT_NE(text.find("01.03.2026 – 31.03.2026"), std::string::npos);
    EXPECT_NE(text.find("Записей архива за период: 4464"), std::string::npos);
    // For each signal the minimum, maximum and mean are recomputed over all 4464 records and
    // sought with a leading space, so a figure cannot match just the tail of a longer number.
    for (int k = 1; k <= st.nvis; ++k) {
        // Every record stands for its 10 minutes: the mean is the plain mean here.
        double lo = INFINITY, hi = -INFINITY, sum = 0;
        for (const auto& r : st.recs) {
            const double v = r.values[k - 1];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            sum += v;
        }
        // dec, like signame, is indexed from 1 by signal number.
        const int dec = st.m.slots[1].dec[k];
        for (double v : {lo, hi, sum / st.recs.size()})
            EXPECT_NE(text.find(" " + fixed(v, dec)), std::string::npos)
                << "signal " << k << ": " << fixed(v, dec);
        EXPECT_NE(text.find(st.m.slots[1].signame[k].str()), std::string::npos);
    }
    EXPECT_NE(text.find("05.03.2026 14:30"), std::string::npos);
    EXPECT_NE(text.find("pult-2"), std::string::npos);
    EXPECT_EQ(text.find("old-host"), std::string::npos) << "a calibration before the period";
    // The calibration's points, and its coefficients to the precision the sensors table shows.
    for (const char* s : {" 4.01 ", " 812.0 ", " 9.18\n", " 2101.0\n", "A0 0.1250; 1/A1 0.0371;",
                          "A0 0.1375; 1/A1 0.0369;"})
        EXPECT_NE(text.find(s), std::string::npos) << s;
    EXPECT_NE(text.find("Страница 1 из "), std::string::npos);
}

// Calls with a wrong or missing period or no --out must end with code 2; an output that is not a
// regular file, cannot be written, or a printer that does not exist must end with 1. Each case
// must print its message.
TEST(ReportE2E, WrongCallsAndFilesThatAreNotOursChangeNothing) {
    MonthStation st;
    std::ofstream(st.dir + "/old.pdf") << "previous";
    ASSERT_EQ(::mkfifo((st.dir + "/pipe.pdf").c_str(), 0600), 0);
    struct Case {
        std::string args;
        int rc;
        std::string says;
    } cases[] = {
        {"--from 2026-03-01 --out x.pdf", 2, "укажите период"},
        {"--from 2026-3-1 --to 2026-03-31 --out x.pdf", 2, "укажите период"},
        {"--from 2026-03-31 --to 2026-03-01 --out x.pdf", 2, "раньше начала"},
        {"--from 2026-03-01 --to 2026-03-31", 2, "--out"},
        {"--from 2026-03-01 --to 2026-03-31 --out pipe.pdf", 1, "не обычный файл"},
        {"--from 2026-03-01 --to 2026-03-31 --out no/such/dir/old.pdf", 1, "не записан"},
        {"--from 2026-03-01 --to 2026-03-31 --printer no-such-queue-kalvor", 1, "не напечатан"},
    };
    for (const auto& c : cases) {
        int rc = 0;
        const std::string out = run_both(st.ctl(c.args), &rc);
        EXPECT_EQ(rc, c.rc) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
    }
    // No failing case may leave x.pdf behind, and the FIFO must still be a FIFO rather than a file
    // written over it.
    EXPECT_FALSE(fs::exists(st.dir + "/x.pdf"));
    EXPECT_TRUE(fs::is_fifo(st.dir + "/pipe.pdf"));
    // A report over an old file replaces it whole, and leaves no temporary file.
    int rc = 0;
    // Only now, after the failing cases, is a valid report written over old.pdf; its first bytes
    // must then be a PDF header instead of "previous".
    run(st.ctl("--from 2026-03-30 --to 2026-03-31 --out old.pdf"), &rc);
    EXPECT_EQ(rc, 0);
    std::ifstream f(st.dir + "/old.pdf");
    std::string head(5, '\0');
    f.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
    // No name in the folder may contain ".tmp", so a successful write leaves no temporary file.
    for (const auto& e : fs::directory_iterator(st.dir))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace
