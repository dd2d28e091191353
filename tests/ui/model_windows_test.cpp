// SPDX-License-Identifier: GPL-3.0-or-later
// The set-up windows of the instrument models: electrode set-up, instrument settings, pH and
// temperature calibration. Real windows (offscreen) over the demo object; end to end with the
// simulated instruments on a real pseudo-terminal, and kalvorctl reading back what they keep.
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QSpinBox>
#include <QtTest>

#include "comm/frame.h"
#include "comm/instrument_cmds.h"
#include "comm/pty.h"
#include "sim/sim_driver.h"
#include "sim/sim_line.h"
#include "ui/setup/electrode_setup_window.h"
#include "ui/setup/instrument_settings_window.h"
#include "ui/setup/ph_calibration_window.h"
#include "ui_fixture.h"

using namespace uitest;

namespace {

// Records every command the engine sends.
struct Requests : QObject {
    // Pairs of (slot, command number) in the order the events arrived. Repeats are kept, so the
    // same command sent twice gives two entries.
    QList<QPair<int, int>> sent;  // slot, command
    // Only ev::RequestSent events are recorded; every other engine event is ignored. The
    // connection uses `this` as its context, so it ends when the Requests object is destroyed.
    explicit Requests(StationController& c) {
        connect(&c, &StationController::engineEvent, this, [this](const EngineEvent& e) {
            if (const auto* r = std::get_if<ev::RequestSent>(&e))
                sent << qMakePair(r->slot, static_cast<int>(r->command));
        });
    }
    // A linear scan that matches the command whatever the slot. It returns false on an empty list,
    // so "nothing was posted" holds when no request was ever seen.
    bool any(int command) const {
        for (const auto& s : sent)
            if (s.second == command) return true;
        return false;
    }
};

// A designation as the instrument keeps it: 5 display codes, back as text.
QString on_display(const std::string& text) {
    // Zero-filled, so any position txt2dev leaves unwritten reads as code 0.
    uint8_t codes[5] = {};
    // Encodes the text into 5 display codes and decodes them again. The tests compare what the
    // simulated instrument keeps with this round-tripped form rather than with the typed text.
    txt2dev(text, 5, codes, sizeof codes, 0);
    return QString::fromStdString(dev2txt(codes, sizeof codes, 0, 5));
}

// An unreadable or missing file gives an empty array, so it compares equal to an empty file.
QByteArray file_bytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Reads the types file first, because the object file is read into a model that already holds the
// types. If the types fail, an empty model is returned. A failed object read is ignored and leaves
// whatever rdf_cfg filled.
DeviceModel object_on_disk(const Folder& f) {
    DeviceModel m;
    if (!rdf_tip(f.file(kDemoTypesFile), m).ok()) return m;
    (void)rdf_cfg(f.file(kDemoObjectFile), m);
    return m;
}

// With KALVOR_TEST_SHOTS set, a picture of the window goes into that folder.
void shot(QWidget& w, const char* name) {
    // An unset or empty variable saves nothing.
    const QString dir = qEnvironmentVariable("KALVOR_TEST_SHOTS");
    if (!dir.isEmpty()) w.grab().save(dir + QLatin1Char('/') + QLatin1String(name) + ".png");
}

// The demo's instruments: 1 PM-330, 2 PM-310, 3 PM-320.
constexpr int kPm330 = 1, kPm310 = 2, kPm320 = 3;

// The simulated line on a pty with the demo's instruments, and a station in service mode
// connected to it.
struct Line {
    // Members are initialised in declaration order, so the pty exists before the constructor body
    // uses its master descriptor. The driver, declared after the line it refers to, is destroyed
    // before it.
    Result<PtyPair> pty = PtyPair::open();
    DeviceModel sim_model;
    std::unique_ptr<SimLine> line;
    std::unique_ptr<SimDriver> driver;
    // sim_model must hold the types and the object before SimLine is built over it. The driver is
    // then given the pty master and the line, and is started last.
    Line() {
        make_demo_types(sim_model);
        make_demo_object(sim_model);
        line = std::make_unique<SimLine>(sim_model);
        driver = std::make_unique<SimDriver>(pty->master_fd(), *line);
        driver->start();
    }
    // Stops the driver thread before the line and the model it reads are destroyed.
    ~Line() { driver->stop(); }
    // What instrument `slot` keeps, decoded as a slot.
    Tslot kept(int slot) {
        const Ttip& type = sim_model.types[numtip(sim_model, slot)];
        return driver->locked([&] {
            Tslot s;
            const auto& b = line->at(slot).settings;
            decode_settings_block(type, b.data(), b.size(), s);
            return s;
        });
    }
};

// Points the demo folder's port at the pty slave and starts the station in service mode with a 10
// ms tick. It triggers N9 and reports whether the engine is connected straight after, so a failed
// start and a failed connection both give false.
bool start_connected(Running& r, Folder& f, Line& l) {
    write_demo_folder(f, l.pty->slave_path());
    if (!r.start({kTestService})) return false;
    r.controller().set_tick_interval(10);
    r.action("N9")->trigger();
    return r.engine().connected();
}

// kalvorctl read-settings for `slot` over the same line, once the station has let go of it.
QJsonObject ctl_read_settings(const Folder& f, const std::string& port, int slot) {
    // Runs kalvorctl in the demo folder with COM1 mapped to the pty path and a 10 ms tick. A
    // timeout after 20 s or a non-zero exit logs stderr and returns an empty object. The callers'
    // field comparisons then fail instead of crashing.
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(f.path()));
    p.start(QStringLiteral(KALVORCTL_PATH),
            {QStringLiteral("read-settings"), QString::number(slot), QStringLiteral("--object"),
             QString::fromLatin1(kDemoObjectFile), QStringLiteral("--types"),
             QString::fromLatin1(kDemoTypesFile), QStringLiteral("--port"),
             QStringLiteral("COM1=") + QString::fromStdString(port), QStringLiteral("--tick-ms"),
             QStringLiteral("10")});
    if (!p.waitForFinished(20000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

}  // namespace

// Most cases use offscreen windows over the demo object without a line. Three cases connect to the
// simulated instruments on a pty: bad entries, end to end, and a refused write.
class ModelWindowsTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void windows_open_from_the_model_menu_and_close_after_ok();
    void electrode_setup_per_model();
    void instrument_settings_per_model();
    void ph_calibration_per_model();
    void bad_entries_are_refused_and_nothing_is_posted();
    void end_to_end_with_the_simulated_instruments();
    void a_refused_write_leaves_the_object_file_unchanged();
    void temperature_correction_needs_a_typed_field_and_a_live_reading();
};

// The station is started without kTestService, so OK stores to the file and does not write to the
// instrument. The PM-330 popup's items 0, 1 and 2 open Form4, Form3 and Form5 respectively.
void ModelWindowsTest::windows_open_from_the_model_menu_and_close_after_ok() {
    Folder f;
    write_demo_folder(f);
    Running r;
    QVERIFY(r.start());
    QVERIFY(!r.windows->electrode_setup());  // made when first opened
    QList<QAction*> items = r.panel(kPm330).PopupMenu1->actions();
    // Declines the prompt shown when the window opens, so the window works on the model's values
    // without reading the instrument.
    r.prompts.answer = false;
    items[1]->trigger();  // "Уст. электродов"
    ModelWindow* w = r.windows->electrode_setup();
    QVERIFY(w && w->isVisible());
    QCOMPARE(w->objectName(), QStringLiteral("Form3"));
    QCOMPARE(w->toolTip(), QStringLiteral("№ 1"));
    QVERIFY(r.st->pan().elec_open);
    // Another model window is refused while this one is open.
    items[2]->trigger();
    // Item 2 would open Form5; it stays unmade because Form3 is still open.
    QVERIFY(!r.windows->ph_calibration());
    // OK outside service mode saves the object file and the window closes.
    w->onOk();
    QVERIFY(!w->isVisible());
    QVERIFY(!r.st->pan().elec_open);
    QVERIFY(r.main().status_text().contains(QStringLiteral("только в сервисном режиме")));
    items[0]->trigger();
    QVERIFY(r.windows->instrument_settings()->isVisible());
    QCOMPARE(r.windows->instrument_settings()->objectName(), QStringLiteral("Form4"));
    r.windows->instrument_settings()->close();
    // Opening by object name also sets the dialog's slot, here 3, in both the window and the panel
    // state.
    QVERIFY(r.windows->show_window(QStringLiteral("Form5"), kPm320));
    QCOMPARE(r.windows->ph_calibration()->slot, kPm320);
    QCOMPARE(r.st->pan().dlg_slot, kPm320);
}

// Only the PM-330 shows the channel 2 panel and its label; every model shows channel 1.
void ModelWindowsTest::electrode_setup_per_model() {
    Folder f;
    write_demo_folder(f);
    Running r;
    QVERIFY(r.start());
    struct Case {
        int slot;
        bool channel2;
    } cases[] = {{kPm330, true}, {kPm310, false}, {kPm320, false}};
    for (const Case& c : cases) {
        QVERIFY(r.windows->show_window(QStringLiteral("Form3"), c.slot));
        auto* w = static_cast<ElectrodeSetupWindow*>(r.windows->electrode_setup());
        QCOMPARE(w->Panel2->isVisible(), c.channel2);
        QCOMPARE(w->Label6->isVisible(), c.channel2);
        QVERIFY(w->Panel1->isVisible());
        QCOMPARE(w->Label10->text(), QString::fromStdString(r.st->model.comp[c.slot].type()));
        // pHi is shown right-aligned in ten characters, six spaces before "6.70".
        QCOMPARE(w->Edit2->text(), QStringLiteral("      6.70"));
        w->close();
    }
    // Enabling follows the modes.
    r.windows->show_window(QStringLiteral("Form3"), kPm330);
    auto* w = static_cast<ElectrodeSetupWindow*>(r.windows->electrode_setup());
    // Channel 1 mode 2 disables channel 1's pHi. Channel 2 mode 0 disables both its pHi and its
    // filter, and mode 3 enables only the filter.
    w->ComboBox1->setCurrentIndex(2);
    QVERIFY(!w->Edit2->isEnabled());
    w->ComboBox2->setCurrentIndex(0);
    QVERIFY(!w->Edit1->isEnabled());
    QVERIFY(!w->SpinEdit2->isEnabled());
    w->ComboBox2->setCurrentIndex(3);
    QVERIFY(!w->Edit1->isEnabled());
    QVERIFY(w->SpinEdit2->isEnabled());
    // Outside service mode OK stores and saves: the panel is laid out with the new caption.
    w->ComboBox2->setCurrentIndex(0);
    // ComboBox1 is still at 2, which is stored as parval[1] "3" with the symbol "E,мВ". ComboBox2
    // at 0 reaches the file as parval[3] "0".
    w->onOk();
    QCOMPARE(r.st->model.slots[kPm330].parval[1].str(), std::string("3"));
    QCOMPARE(r.st->model.slots[kPm330].ssym[1].str(), std::string("E,мВ"));
    QCOMPARE(object_on_disk(f).slots[kPm330].parval[3].str(), std::string("0"));
    QCOMPARE(r.panel(kPm330).caption(1)->text(), QStringLiteral("Е,мВ"));
}

// Relay panels (Panel2, Panel3) show on the PM-330 and PM-320 and Panel5 replaces them on the
// PM-310. The relay channel list has 4 entries on the PM-330 and 2 on the PM-320.
void ModelWindowsTest::instrument_settings_per_model() {
    Folder f;
    write_demo_folder(f);
    Running r;
    QVERIFY(r.start());
    struct Case {
        int slot;
        bool relays;
        int channels;
    } cases[] = {{kPm330, true, 4}, {kPm310, false, 0}, {kPm320, true, 2}};
    for (const Case& c : cases) {
        QVERIFY(r.windows->show_window(QStringLiteral("Form4"), c.slot));
        auto* w = static_cast<InstrumentSettingsWindow*>(r.windows->instrument_settings());
        QCOMPARE(w->Panel2->isVisible(), c.relays);
        QCOMPARE(w->Panel3->isVisible(), c.relays);
        QCOMPARE(w->Panel5->isVisible(), !c.relays);
        QVERIFY(w->Panel1->isVisible());
        QVERIFY(w->Panel4->isVisible());
        if (c.relays) QCOMPARE(w->ComboBox1->count(), c.channels);
        w->close();
    }
    // The doser's fields follow its channel.
    r.windows->show_window(QStringLiteral("Form4"), kPm320);
    auto* w = static_cast<InstrumentSettingsWindow*>(r.windows->instrument_settings());
    // Doser channel 0 disables its threshold and period; channel 1 enables its coefficient.
    w->ComboBox3->setCurrentIndex(0);
    QVERIFY(!w->Edit5->isEnabled());
    QVERIFY(!w->SpinEdit2->isEnabled());
    w->ComboBox3->setCurrentIndex(1);
    QVERIFY(w->Edit6->isEnabled());
}

void ModelWindowsTest::ph_calibration_per_model() {
    Folder f;
    write_demo_folder(f);
    Running r;
    QVERIFY(r.start());
    // parval[3] "1" turns channel 2 on, so the PM-330 case expects its panel visible.
    r.st->model.slots[kPm330].parval[3] = "1";
    struct Case {
        int slot;
        bool channel2;
    } cases[] = {{kPm330, true}, {kPm310, false}, {kPm320, false}};
    for (const Case& c : cases) {
        QVERIFY(r.windows->show_window(QStringLiteral("Form5"), c.slot));
        auto* w = static_cast<PhCalibrationWindow*>(r.windows->ph_calibration());
        QCOMPARE(w->Panel2->isVisible(), c.channel2);
        QCOMPARE(w->Label4->isVisible(), c.channel2);
        QVERIFY(w->Label3->isVisible());
        w->close();
    }
    // Channel 2 off on the PM-330 hides it; millivolts disable pHi, Ei and Ks.
    r.st->model.slots[kPm330].parval[3] = "0";
    r.st->model.slots[kPm330].parval[1] = "3";
    r.windows->show_window(QStringLiteral("Form5"), kPm330);
    auto* w = static_cast<PhCalibrationWindow*>(r.windows->ph_calibration());
    QVERIFY(!w->Panel2->isVisible());
    QVERIFY(!w->Label4->isVisible());
    for (int i = 1; i <= 3; ++i) QVERIFY(!w->Edit[i]->isEnabled());
    QVERIFY(w->Edit[4]->isEnabled());
}

// Connected in service mode, where a valid OK would send a config write. Requests watches that
// none is sent and the file bytes show that nothing is saved.
void ModelWindowsTest::bad_entries_are_refused_and_nothing_is_posted() {
    Folder f;
    Line l;
    QVERIFY(l.pty.ok());
    Running r;
    QVERIFY(start_connected(r, f, l));
    Requests req(r.controller());
    const QByteArray file_before = file_bytes(f.file(kDemoObjectFile));
    const Tslot slot_before = r.st->model.slots[kPm330];
    struct Case {
        const char* window;
        const char* control;
        const char* text;
        const char* named;  // the field the message names
    } cases[] = {
        {"Form3", "Edit2", "16.5", "pHi канала 1"},
        {"Form3", "Edit1", "6,5", "pHi канала 2"},
        {"Form4", "Edit3", "17", "Порог реле 1"},
        {"Form4", "Edit6", "abc", "Коэффициент дозатора"},
        {"Form5", "Edit4", "101", "Температура канала 1"},
        {"Form5", "Edit3", "x", "Ks канала 1"},
        {"Form5", "Edit6", "2001", "Ei канала 2"},
    };
    // Channel 2 is turned on so its fields (Edit1 of Form3, Edit6 of Form5) are in use. Both
    // values get a number before the windows open.
    r.st->model.slots[kPm330].parval[3] = "1";
    r.st->model.slots[kPm330].val[2] = r.st->model.slots[kPm330].val[4] = 20.0f;
    for (const Case& c : cases) {
        QVERIFY(r.windows->show_window(QString::fromLatin1(c.window), kPm330));
        // Picks the window from the digit at index 4 of "FormN": 3 is electrode set-up, 4 is
        // instrument settings, anything else is pH calibration.
        ModelWindow* w = c.window[4] == '3'   ? r.windows->electrode_setup()
                         : c.window[4] == '4' ? r.windows->instrument_settings()
                                              : r.windows->ph_calibration();
        auto* edit = w->findChild<QLineEdit*>(QString::fromLatin1(c.control));
        QVERIFY2(edit, c.control);
        // Another entry of the operator, which must stay in the window.
        auto* other = w->findChild<QLineEdit*>(
            QString::fromLatin1(std::string(c.control) == "Edit2" ? "Edit1" : "Edit2"));
        other->setText(QStringLiteral("  7"));
        edit->setText(QString::fromUtf8(c.text));
        const Tslot before = r.st->model.slots[kPm330];
        w->onOk();
        QCOMPARE(r.main().status_text(), QStringLiteral("Ошибка ввода"));
        QVERIFY2(w->LabelState->text().contains(QString::fromUtf8(c.named)),
                 qPrintable(w->LabelState->text()));
        QVERIFY(w->isVisible());
        QCOMPARE(edit->text(), QString::fromUtf8(c.text));
        QCOMPARE(other->text(), QStringLiteral("  7"));
        // The refused OK leaves parval, a0 and sname exactly as they were before it.
        QVERIFY(r.st->model.slots[kPm330].parval == before.parval);
        QVERIFY(r.st->model.slots[kPm330].a0 == before.a0);
        QVERIFY(r.st->model.slots[kPm330].sname == before.sname);
        w->close();
    }
    // 200 ms gives any queued write time to be announced before the test checks that none was
    // sent.
    QTest::qWait(200);
    QVERIFY(!req.any(kCmdConfigWrite));
    QCOMPARE(file_bytes(f.file(kDemoObjectFile)), file_before);
    (void)slot_before;
}

void ModelWindowsTest::end_to_end_with_the_simulated_instruments() {
    Folder f;
    Line l;
    QVERIFY2(l.pty.ok(), l.pty.error().c_str());
    Running r;
    QVERIFY(start_connected(r, f, l));
    // Accepting the prompt makes each window read the instrument before showing its fields.
    r.prompts.answer = true;  // read the instrument first
    auto open = [&](int item, int slot) { r.panel(slot).PopupMenu1->actions()[item]->trigger(); };

    // Electrode set-up of the PM-330: channel 1 to millivolts, channel 2's pHi and filter.
    open(1, kPm330);
    auto* e = static_cast<ElectrodeSetupWindow*>(r.windows->electrode_setup());
    QVERIFY(!e->Edit2->isVisible());  // hidden until the settings arrive
    QTRY_COMPARE_WITH_TIMEOUT(e->LabelState->text(),
                              QStringLiteral("Прибор 1: настройка прочитана"), kLongWaitMs);
    QVERIFY(e->Edit2->isVisible());
    e->ComboBox1->setCurrentIndex(2);
    e->ComboBox2->setCurrentIndex(1);
    e->Edit1->setText(QStringLiteral("7.5"));
    e->SpinEdit2->setValue(9);
    // Button1 writes the block to the instrument, reports it, then closes the window.
    e->Button1->click();
    QTRY_COMPARE_WITH_TIMEOUT(e->LabelState->text(), QStringLiteral("Прибор 1: настройка записана"),
                              5000);
    QTRY_VERIFY_WITH_TIMEOUT(!e->isVisible(), kLongWaitMs);
    // The PM-330 block now holds mode "3", the round-tripped symbol and filter 9 from SpinEdit2.
    // The object file also gets pHi 7.5 from Edit1.
    Tslot kept = l.kept(kPm330);
    QCOMPARE(kept.parval[1].str(), std::string("3"));
    QCOMPARE(QString::fromStdString(kept.ssym[1].str()), on_display("E,мВ"));
    QCOMPARE(int(kept.flt[3]), 9);
    QCOMPARE(kept.por3[1], 2000.0f);
    DeviceModel disk = object_on_disk(f);
    QCOMPARE(disk.slots[kPm330].parval[1].str(), std::string("3"));
    QCOMPARE(disk.slots[kPm330].parval[4].str(), std::string("7.5"));
    QCOMPARE(disk.slots[kPm330].ssym[1].str(), std::string("E,мВ"));
    QCOMPARE(r.panel(kPm330).caption(1)->text(), QStringLiteral("Е,мВ"));

    // Instrument settings of the PM-320: relay 1 on the temperature, doser threshold, period.
    open(0, kPm320);
    auto* i = static_cast<InstrumentSettingsWindow*>(r.windows->instrument_settings());
    QTRY_COMPARE_WITH_TIMEOUT(i->LabelState->text(),
                              QStringLiteral("Прибор 3: настройка прочитана"), kLongWaitMs);
    i->ComboBox1->setCurrentIndex(1);
    i->Edit3->setText(QStringLiteral("45"));
    i->ComboBox3->setCurrentIndex(1);
    i->Edit5->setText(QStringLiteral("6.5"));
    i->SpinEdit3->setValue(15);
    i->BitBtn1->click();
    QTRY_COMPARE_WITH_TIMEOUT(i->LabelState->text(), QStringLiteral("Прибор 3: настройка записана"),
                              5000);
    // The instrument block keeps numbers padded to ten characters with four decimals ("
    // 45.0000"). The object file keeps "45.0".
    kept = l.kept(kPm320);
    QCOMPARE(kept.parval[10].str(), std::string("2"));
    QCOMPARE(kept.parval[11].str(), std::string("   45.0000"));
    QCOMPARE(kept.parval[14].str(), std::string("1"));
    QCOMPARE(kept.parval[15].str(), std::string("    6.5000"));
    QCOMPARE(kept.parval[5].str(), std::string("15"));
    disk = object_on_disk(f);
    QCOMPARE(disk.slots[kPm320].parval[11].str(), std::string("45.0"));
    QCOMPARE(disk.slots[kPm320].parval[5].str(), std::string("15"));
    QTRY_VERIFY_WITH_TIMEOUT(!i->isVisible(), kLongWaitMs);

    // pH and temperature calibration of the PM-310: pHi, Ks and the temperature.
    QTRY_VERIFY_WITH_TIMEOUT(r.controller().readings().state(kPm310) == ReadingState::Live,
                             kLongWaitMs);
    open(2, kPm310);
    auto* p = static_cast<PhCalibrationWindow*>(r.windows->ph_calibration());
    QTRY_COMPARE_WITH_TIMEOUT(p->LabelState->text(),
                              QStringLiteral("Прибор 2: настройка прочитана"), kLongWaitMs);
    p->Edit[1]->setText(QStringLiteral("7.1"));
    p->Edit[3]->setText(QStringLiteral("0.95"));
    // The expected a0 is a0_before + 25 − shown within 0.051. For example, shown 22.4 and
    // a0_before 0.0 give about 2.6.
    const float a0_before = r.st->model.slots[kPm310].a0[2];
    bool number = false;
    const float shown = p->Edit[4]->text().trimmed().toFloat(&number);
    QVERIFY2(number, qPrintable(p->Edit[4]->text()));
    p->Edit[4]->setText(QStringLiteral("25"));
    p->BitBtn1->click();
    QTRY_COMPARE_WITH_TIMEOUT(p->LabelState->text(), QStringLiteral("Прибор 2: настройка записана"),
                              5000);
    kept = l.kept(kPm310);
    QCOMPARE(kept.a0[1], 7.1f);
    // The slope is stored as −Ks × 58.06: Ks 0.95 gives −55.157. The a2 term is zeroed.
    QCOMPARE(kept.inv_a1[1], -0.95f * 58.06f);
    QCOMPARE(kept.a2x1e4[1], 0.0f);
    disk = object_on_disk(f);
    QCOMPARE(disk.slots[kPm310].inv_a1[1], -0.95f * 58.06f);
    // The file keeps pHi with two decimals, "7.10", and the temperature with one, "25.0".
    QCOMPARE(disk.slots[kPm310].parval[2].str(), std::string("7.10"));
    QCOMPARE(disk.slots[kPm310].parval[19].str(), std::string("25.0"));
    // The correction was made against the reading the field showed; both sides agree.
    QCOMPARE(disk.slots[kPm310].a0[2], kept.a0[2]);
    QVERIFY2(std::fabs(kept.a0[2] - (a0_before + 25.0f - shown)) < 0.051f,
             qPrintable(QString::number(kept.a0[2])));

    // kalvorctl reads back what the instruments now keep.
    r.action("N5")->trigger();
    r.windows.reset();
    const std::string port = l.pty->slave_path();
    QJsonObject j1 = ctl_read_settings(f, port, kPm330);
    // kalvorctl's arrays start one lower than the model's indices: parval[0] is model parval[1],
    // parval[10] is parval[11], and sensors[2].flt is flt[3].
    QCOMPARE(j1[QStringLiteral("parval")].toArray()[0].toString(), QStringLiteral("3"));
    QCOMPARE(j1[QStringLiteral("sensors")].toArray()[2].toObject()[QStringLiteral("flt")].toInt(),
             9);
    QCOMPARE(
        j1[QStringLiteral("sensors")].toArray()[0].toObject()[QStringLiteral("ssym")].toString(),
        on_display("E,мВ"));
    QJsonObject j3 = ctl_read_settings(f, port, kPm320);
    QCOMPARE(j3[QStringLiteral("parval")].toArray()[10].toString(), QStringLiteral("   45.0000"));
    QCOMPARE(j3[QStringLiteral("parval")].toArray()[4].toString(), QStringLiteral("15"));
    QJsonObject j2 = ctl_read_settings(f, port, kPm310);
    const QJsonObject s1 = j2[QStringLiteral("sensors")].toArray()[0].toObject();
    QCOMPARE(float(s1[QStringLiteral("inv_a1")].toDouble()), -0.95f * 58.06f);
    QCOMPARE(float(s1[QStringLiteral("a0")].toDouble()), 7.1f);
}

void ModelWindowsTest::a_refused_write_leaves_the_object_file_unchanged() {
    Folder f;
    Line l;
    QVERIFY(l.pty.ok());
    Running r;
    QVERIFY(start_connected(r, f, l));
    const QByteArray file_before = file_bytes(f.file(kDemoObjectFile));
    const float inv_before = r.st->model.slots[kPm310].inv_a1[1];
    // Set under driver->locked so the driver thread sees the fault whole; the instrument answers
    // writes with code 2.
    l.driver->locked([&] { l.line->at(kPm310).faults.refuse = 2; });
    // Declines the prompt shown on opening, so the window uses the station's current values
    // without reading the instrument.
    r.prompts.answer = false;
    // The temperature is corrected against a live reading only.
    QTRY_VERIFY_WITH_TIMEOUT(r.controller().readings().state(kPm310) == ReadingState::Live,
                             kLongWaitMs);
    r.panel(kPm310).PopupMenu1->actions()[2]->trigger();
    auto* p = static_cast<PhCalibrationWindow*>(r.windows->ph_calibration());
    p->Edit[3]->setText(QStringLiteral("0.9"));
    p->Edit[4]->setText(QStringLiteral("30"));
    p->BitBtn1->click();
    QTRY_COMPARE_WITH_TIMEOUT(
        p->LabelState->text(),
        QStringLiteral("Прибор 2 не принял настройку (код ответа 2); файл объекта не изменён"),
        5000);
    // Waited past the message to check that the window is not closed later and keeps the
    // operator's entry.
    QTest::qWait(1200);
    QVERIFY(p->isVisible());
    QCOMPARE(p->Edit[3]->text(), QStringLiteral("0.9"));
    QCOMPARE(file_bytes(f.file(kDemoObjectFile)), file_before);
    QCOMPARE(r.st->model.slots[kPm310].inv_a1[1], inv_before);
    // A silent instrument: the window says it did not answer, and the file stays as it was.
    l.driver->locked([&] {
        l.line->at(kPm310).faults.refuse = 0;
        l.line->at(kPm310).faults.silent = true;
    });
    p->BitBtn1->click();
    QTRY_COMPARE_WITH_TIMEOUT(
        p->LabelState->text(),
        QStringLiteral("Прибор 2 не ответил на запись настройки; файл объекта не изменён"),
        kLongWaitMs);
    QCOMPARE(file_bytes(f.file(kDemoObjectFile)), file_before);
    // N5 releases the line before the Line destructor stops the driver.
    r.action("N5")->trigger();
}

// The temperature correction is made only when the operator typed a temperature, and only
// against a live reading: without a connection the typed temperature is refused and named,
// and left as shown it corrects nothing however the slot's value moved.
void ModelWindowsTest::temperature_correction_needs_a_typed_field_and_a_live_reading() {
    Folder f;
    write_demo_folder(f);
    Running r;
    // Service mode, but N9 is never triggered, so there is no connection and the reading cannot be
    // live.
    QVERIFY(r.start({kTestService}));
    QVERIFY(!r.engine().connected());
    Tslot& sl = r.st->model.slots[kPm310];
    // The temperature field shows this value right-aligned in ten characters, "      22.4".
    sl.val[2] = 22.4f;
    const float a0_before = sl.a0[2];
    QVERIFY(r.windows->show_window(QStringLiteral("Form5"), kPm310));
    auto* p = static_cast<PhCalibrationWindow*>(r.windows->ph_calibration());
    QCOMPARE(p->Edit[4]->text(), QStringLiteral("      22.4"));
    const QByteArray file_before = file_bytes(f.file(kDemoObjectFile));

    // A typed 25 with no live reading is refused: the message names the field and the reason, and
    // neither a0 nor the file changes.
    p->Edit[4]->setText(QStringLiteral("25"));
    p->BitBtn1->click();
    QCOMPARE(p->LabelState->text(),
             QStringLiteral("Ошибка ввода: Температура канала 1: показание прибора не текущее "
                            "(соединение не установлено), поправка не сделана"));
    QCOMPARE(r.main().status_text(), QStringLiteral("Ошибка ввода"));
    QVERIFY(p->isVisible());
    shot(*p, "ph_calibration_not_live");
    QCOMPARE(sl.a0[2], a0_before);
    QCOMPARE(file_bytes(f.file(kDemoObjectFile)), file_before);

    // Left as shown while the value in the slot moved: pHi is saved, the temperature's a0 not.
    p->Edit[4]->setText(QStringLiteral("      22.4"));
    p->Edit[1]->setText(QStringLiteral("7.2"));
    sl.val[2] = 29.5f;
    p->BitBtn1->click();
    QVERIFY2(p->LabelState->text().startsWith(QStringLiteral("Сохранено в файле")),
             qPrintable(p->LabelState->text()));
    const DeviceModel disk = object_on_disk(f);
    QCOMPARE(disk.slots[kPm310].parval[2].str(), std::string("7.20"));
    QCOMPARE(disk.slots[kPm310].a0[2], a0_before);
    QCOMPARE(sl.a0[2], a0_before);
}

QTEST_MAIN(ModelWindowsTest)
#include "model_windows_test.moc"
