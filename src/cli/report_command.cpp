// SPDX-License-Identifier: GPL-3.0-or-later
// kalvorctl report: an instrument's report over a period from the station's history, into a
// PDF file or to a printer queue of the system.
#include <iostream>

#include "cli/commands.h"
#include "cli/option_values.h"
#include "cli/station_files.h"
#include "report/report_data.h"
#ifdef KALVORCTL_PRINTS_REPORTS
#include "printout/report_pdf.h"
#endif

namespace kalvor::cli {

namespace {
// "YYYY-MM-DD" as the minute of that day's 00:00.
std::optional<int64_t> day_option(const Args& a, const char* name) {
    return parse_iso_day(a.opt(name));
}

#ifdef KALVORCTL_PRINTS_REPORTS
struct Job {
    const ReportData* data;
    std::string out, queue;
    int rc = 0;
};

int write_report(void* ctx) {
    Job& j = *static_cast<Job*>(ctx);
    if (!j.out.empty()) {
        if (Status s = printout::save_report_pdf(*j.data, j.out); !s) {
            std::cerr << "kalvorctl: отчёт не записан: " << s.error() << "\n";
            return 1;
        }
        std::cerr << "kalvorctl: отчёт записан в " << j.out << "\n";
    }
    if (!j.queue.empty()) {
        if (Status s = printout::print_report(*j.data, j.queue); !s) {
            std::cerr << "kalvorctl: отчёт не напечатан: " << s.error() << "\n";
            return 1;
        }
        std::cerr << "kalvorctl: отчёт отправлен на печать в очередь " << j.queue << "\n";
    }
    return 0;
}
#endif
}  // namespace

// report --object X.dt --types T.tp --instrument N --from YYYY-MM-DD --to YYYY-MM-DD
//        (--out FILE.pdf | --printer QUEUE)
int run_report_commands(const Args& a) {
    if (a.command != "report") return -1;
    const auto from = day_option(a, "--from"), to = day_option(a, "--to");
    if (!from || !to) {
        std::cerr << "kalvorctl: укажите период: --from ГГГГ-ММ-ДД --to ГГГГ-ММ-ДД (годы "
                  << kFirstYear << ".." << kLastYear << ")\n";
        return 2;
    }
    if (*to < *from) {
        std::cerr << "kalvorctl: конец периода (--to) раньше начала (--from)\n";
        return 2;
    }
    const std::string out = a.opt("--out"), queue = a.opt("--printer");
    if (out.empty() && queue.empty()) {
        std::cerr << "kalvorctl: укажите --out ФАЙЛ.pdf или --printer ОЧЕРЕДЬ\n";
        return 2;
    }
    station::StationObject st;
    if (int rc = load_station(a, st); rc != 0) return rc;
    auto inst = int_option(a, "--instrument", 0, 0, kSlots);
    if (!inst) {
        std::cerr << "kalvorctl: " << inst.error() << "\n";
        return 2;
    }
    if (*inst < 1 || *inst > st.model.obj.kvo) {
        std::cerr << "kalvorctl: укажите --instrument N (1.." << st.model.obj.kvo << ")\n";
        return 2;
    }
    if (st.install.history_off) {
        std::cerr << "kalvorctl: история выключена (kalvor.ini, [history] off=1)\n";
        return 1;
    }
    // The station core's history, asked as the station's "Отчёт…" asks it.
    station::CoreSetup setup = core_setup(st, a, false);
    setup.with_mqtt = false;
    setup.history_read_only = true;
    station::CoreListener quiet;
    station::StationCore core(std::move(setup), quiet);
    if (!core.history_query().kept()) {
        std::cerr << "kalvorctl: " << core.history_error() << "\n";
        return 1;
    }
    // --to names the period's last day: the report runs to the end of it.
    auto data = core.history_query().gather(*inst, *from, *to + 1440);
    if (!data) {
        std::cerr << "kalvorctl: " << data.error() << "\n";
        return 1;
    }
#ifdef KALVORCTL_PRINTS_REPORTS
    Job job{&*data, out, queue};
    return printout::with_offscreen_app(write_report, &job);
#else
    std::cerr << "kalvorctl: эта сборка не рисует отчётов (без Qt)\n";
    return 1;
#endif
}

}  // namespace kalvor::cli
