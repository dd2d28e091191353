// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the window tests share: a scratch folder made the working folder (the station's start
// folder), prompts that answer from a script, a settable PC clock, the station's files written
// by the core, and a running station whose windows are real (offscreen).
#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/pty.h"
#include "model/inst_clock.h"
#include "model/object_file.h"
#include "model/settings_file.h"
#include "model/types_file.h"
#include "sim/demo_files.h"
#include "sim/sim_driver.h"
#include "sim/sim_line.h"
#include "ui/station/controller.h"
#include "ui/station/device_panel.h"
#include "ui/station/main_window.h"
#include "ui/station/prompts.h"
#include "ui/station/station.h"
#include "ui/wiring/station_setup.h"

namespace uitest {

using namespace kalvor;
using namespace kalvor::ui;

class ScriptedPrompts : public Prompts {
  public:
    QStringList messages;
    QStringList files;  // answers to file dialogs in turn; none left: cancelled
    QString filter, dir, proposed;
    bool answer = false;
    // Runs while a message is "open", as the event loop of a modal box would.
    std::function<void()> while_open;

    void message(const QString& text) override {
        messages << text;
        if (while_open) while_open();
    }
    // Yes-or-no questions, as asked.
    QStringList confirmed;
    bool confirm(const QString& text) override {
        confirmed << text;
        return answer;
    }
    // Questions whose yes destroys something, as asked.
    QStringList destructive;
    bool confirm_destructive(const QString& text) override {
        destructive << text;
        return answer;
    }
    QString open_file(const QString& f, const QString& d, const QString& p) override {
        return file(f, d, p);
    }
    QString save_file(const QString& f, const QString& d, const QString& p) override {
        return file(f, d, p);
    }
    // Questions with choices: what was asked and offered; `choice` answers (-1: declined).
    QStringList questions;
    QStringList offered;
    int choice = -1;
    int choose(const QString& text, const QStringList& choices) override {
        questions << text;
        offered = choices;
        return choice;
    }

  private:
    QString file(const QString& f, const QString& d, const QString& p) {
        filter = f;
        dir = d;
        proposed = p;
        return files.isEmpty() ? QString() : files.takeFirst();
    }
};

class FixedClock : public Clock {
  public:
    CivilTime t{2024, 3, 5, 10, 20, 30};
    CivilTime now() const override { return t; }
};

// A scratch folder that is the working folder while it lives.
class Folder {
  public:
    Folder() : old_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~Folder() { QDir::setCurrent(old_); }
    std::string path() const { return dir_.path().toStdString(); }
    std::string file(const std::string& name) const { return path() + "/" + name; }

  private:
    QTemporaryDir dir_;
    QString old_;
};

// How long a window test waits for what it expects before it fails: generous, so that a
// loaded machine that schedules the station and its simulated instruments late fails nothing.
constexpr int kLongWaitMs = 60000;

constexpr const char* kTestService = "/svc-test";
constexpr const char* kTestMaster = "/master-test";

// The first text of a grid (header labels included) that does not fit its column, or an empty
// text when all fit. A right-aligned text counts without its leading blanks, which are clipped
// first.
inline QString cut_text(const QTableWidget* w) {
    const QFontMetrics fm(w->font());
    for (int c = 0; c < w->columnCount(); ++c) {
        if (const QTableWidgetItem* h = w->horizontalHeaderItem(c);
            h && !w->horizontalHeader()->isHidden() &&
            QFontMetrics(w->horizontalHeader()->font()).horizontalAdvance(h->text()) + 8 >
                w->columnWidth(c))
            return h->text();
        for (int r = 0; r < w->rowCount(); ++r) {
            const QTableWidgetItem* it = w->item(r, c);
            if (!it) continue;
            const QString t =
                it->textAlignment() & Qt::AlignRight ? it->text().trimmed() : it->text();
            if (fm.horizontalAdvance(t) + 4 > w->columnWidth(c)) return t;
        }
    }
    return {};
}

inline void write_text(const std::string& path, const std::string& text) {
    QFile f(QString::fromStdString(path));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
}

// kalvor.ini with the test's own codes and COM1 on `com1`.
inline void write_ini(const Folder& f, const std::string& com1 = "/nonexistent/ttyK0") {
    write_text(f.file(kInstallFileName), std::string("service_code=") + kTestService +
                                             "\nmaster_code=" + kTestMaster + "\nCOM1=" + com1 +
                                             "\n");
}

// The demo types and object, changed by `edit` before the object is written.
template <typename Edit>
inline void write_object(const std::string& path, Edit edit) {
    DeviceModel m;
    make_demo_types(m);
    make_demo_object(m);
    edit(m);
    QVERIFY(wrf_cfg(path, m).ok());
}

inline void write_types(const std::string& path) {
    DeviceModel m;
    make_demo_types(m);
    QVERIFY(wrf_tip(path, m).ok());
}

inline void write_program_settings(const std::string& path, const ProgramSettings& s) {
    QVERIFY(write_settings(path, s).ok());
}

// The settings the demo writes, naming `object`.
inline ProgramSettings demo_settings(const std::string& object = kDemoObjectFile) {
    ProgramSettings s = demo_program_settings();
    s.objfile = object;
    s.flags = kFlagChartDate | kFlagGraphTime;
    s.chart = {11, 12, 470, 650};
    s.archive = {21, 22, 480, 640};
    s.graph = {31, 32, 500, 700};
    apply_minimum_sizes(s);
    return s;
}

// The demo folder as the station finds it: installation settings, program settings, types and
// the demo object.
inline void write_demo_folder(const Folder& f, const std::string& com1 = "/nonexistent/ttyK0") {
    write_ini(f, com1);
    write_program_settings(f.file(kSettingsFileName), demo_settings());
    write_types(f.file(kDemoTypesFile));
    write_object(f.file(kDemoObjectFile), [](DeviceModel&) {});
}

// The demo's four instruments simulated on the far end of a pseudo-terminal; the station opens
// pty->slave_path(). The driver is started by the test, so that faults can be set first.
struct DemoLine {
    Result<PtyPair> pty = open_pty();
    DeviceModel sim_model = demo_model();
    SimLine line{sim_model};
    SimDriver driver{pty->master_fd(), line};

  private:
    static Result<PtyPair> open_pty() {
        auto p = PtyPair::open();
        if (!p) qFatal("pty: %s", p.error().c_str());
        return p;
    }
    static DeviceModel demo_model() {
        DeviceModel m;
        make_demo_types(m);
        make_demo_object(m);
        return m;
    }
};

// A station with real windows in the current folder.
class Running {
  public:
    ScriptedPrompts prompts;
    FixedClock clock;
    std::unique_ptr<Station> st;
    std::unique_ptr<StationSetup> windows;

    // Creates the windows, shows the main window and lets the start-up step run.
    bool start(std::vector<std::string> args = {}, StationOptions o = {}) {
        o.args = std::move(args);
        o.prompts = &prompts;
        o.clock = &clock;
        if (o.install_files.empty())
            o.install_files = {QDir::current().filePath(kInstallFileName).toStdString()};
        st = std::make_unique<Station>(std::move(o));
        windows = std::make_unique<StationSetup>(*st);
        main().show();
        return QTest::qWaitFor([&] { return !st->first_tick(); }, kLongWaitMs) && settle();
    }
    ~Running() {
        windows.reset();
        st.reset();
    }

    // Lets posted window-system events (moves, shows) arrive.
    bool settle() {
        for (int i = 0; i < 5; ++i) QTest::qWait(5);
        return true;
    }

    MainWindow& main() { return windows->main(); }
    StationController& controller() { return windows->controller(); }
    const Engine& engine() { return windows->controller().engine(); }
    DevicePanel& panel(int s) { return *main().panel(s); }
    QAction* action(const char* name) { return main().findChild<QAction*>(name); }
    QMenu* menu(const char* name) { return main().findChild<QMenu*>(name); }

    // The texts of a menu's items the operator can see, separators left out.
    QStringList visible_items(const char* menu_name) {
        QStringList out;
        for (QAction* a : menu(menu_name)->actions())
            if (a->isVisible() && !a->isSeparator()) out << a->text();
        return out;
    }
    int shown_panels() {
        int n = 0;
        for (int s = 1; s <= kSlots; ++s) n += panel(s).isVisible() ? 1 : 0;
        return n;
    }
};

}  // namespace uitest
