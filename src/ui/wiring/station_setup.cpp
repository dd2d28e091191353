// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/wiring/station_setup.h"

#include "ui/setup/calibration_table.h"
#include "ui/setup/calibration_table2.h"
#include "ui/setup/electrode_setup_window.h"
#include "ui/setup/instrument_settings_window.h"
#include "ui/setup/line_health_window.h"
#include "ui/setup/object_window.h"
#include "ui/setup/parameters_table.h"
#include "ui/setup/ph_calibration_window.h"
#include "ui/setup/sensor_settings_table.h"
#include "ui/setup/thresholds_window.h"
#include "ui/station/about_window.h"
#include "ui/station/controller.h"
#include "ui/station/device_panel.h"
#include "ui/station/main_window.h"
#include "ui/station/modem_window.h"
#include "ui/station/prompts.h"
#include "ui/station/session.h"
#include "ui/station/window_frame.h"
#include "ui/trends/archive_chart.h"
#include "ui/trends/archive_manager.h"
#include "ui/trends/current_graph.h"

namespace kalvor::ui {

StationSetup::StationSetup(Station& st) : st_(st) {
    // What the start-up step and the first panels need is made now; the windows the operator
    // opens later are made once the first panels are on screen (create_windows), so that the
    // station shows its readings sooner.
    controller_ = std::make_unique<StationController>(st);
    // The order of these lines follows the constructors' arguments. The session takes the
    // controller, and the main window takes both the controller and the session.
    session_ = std::make_unique<StationSession>(st, *controller_);
    main_ = std::make_unique<MainWindow>(st, *controller_, *session_);
    // The current graph takes the session's recorder, so it can only be made after session_.
    current_graph_ = std::make_unique<CurrentGraph>(st, session_->recorder(), main_.get());
    about_ = std::make_unique<AboutWindow>();
    modem_ = std::make_unique<ModemWindow>();

    StationController* c = controller_.get();
    StationSession* session = session_.get();
    MainWindow* m = main_.get();
    // Controller messages go through the station's prompts, which the lambda reaches through st_.
    QObject::connect(c, &StationController::message, m,
                     [this](const QString& text) { st_.prompts().message(text); });
    // The controller's bool shows or hides the modem window directly.
    QObject::connect(c, &StationController::modemWindowWanted, modem_.get(), &QWidget::setVisible);
    QObject::connect(c, &StationController::modemLog, modem_.get(), &ModemWindow::log);
    QObject::connect(modem_.get(), &ModemWindow::redialRequested, c,
                     &StationController::modemRedial);
    // While dialling the button leaves the wait for the modem; once connected the modem timer
    // is off and the hang-up runs as a disconnect, which starts it again.
    QObject::connect(modem_.get(), &ModemWindow::hangUpRequested, c, [this, c] {
        // Whether the controller is connected is checked when the button is pressed, not when the
        // connection is made.
        if (c->connected())
            main_->onDisconnect();
        else
            c->modemHangUp();
    });
    // An object read before the object window exists is shown in it when it is made.
    QObject::connect(session, &StationSession::objectLoaded, m, [this](bool read) {
        // The flag is set only before create_windows has run. Afterwards, the connection made in
        // wire_object_window refreshes the object window itself. A failed read (read false) never
        // sets the flag.
        if (!object_ && read) object_read_early_ = true;
    });
    // Only this signal triggers the deferred windows at start-up. take_create_request returns the
    // pending "Создать" once, so the object is created a single time.
    QObject::connect(m, &MainWindow::startupFinished, m, [this] {
        create_windows();
        // "Создать" chosen at start-up: the object window exists now.
        if (session_->take_create_request()) session_->create();
    });

    // Each panel the main window makes is wired as soon as it exists.
    QObject::connect(m, &MainWindow::panelCreated, m, [this](DevicePanel* p) { wire_panel(p); });
    QObject::connect(session, &StationSession::objectLoaded, current_graph_.get(),
                     [this](bool read) {
                         // The signal choices are rebuilt only after a successful read.
                         if (read) current_graph_->refill_signal_choices();
                     });
    QObject::connect(m, &MainWindow::currentGraphRequested, current_graph_.get(),
                     [this] { current_graph_->openFor(0); });
    QObject::connect(m, &MainWindow::clearCurrentGraphRequested, &session_->recorder(),
                     &GraphRecorder::clear);
    QObject::connect(m, &MainWindow::aboutRequested, about_.get(), [this] {
        about_->show();
        about_->raise();
    });
    // The archive manager and the windows in the list below may still be null: they exist only
    // after create_windows, or, for the model-menu windows, only after they were first opened.
    // Hence the null checks. The dock timer is stopped so that it no longer moves table 2.
    QObject::connect(m, &MainWindow::closing, m, [this] {
        if (archive_manager_) archive_manager_->close();
        session_->close();
        current_graph_->hide();
        controller_->stop();
        dock_timer_.stop();
        about_->hide();
        modem_->hide();
        for (QWidget* w : std::initializer_list<QWidget*>{
                 archive_chart_.get(), object_.get(), calibration2_.get(), calibration1_.get(),
                 electrode_.get(), instrument_.get(), phcal_.get(), line_health_.get()})
            if (w) w->hide();
    });
}

void StationSetup::create_windows() {
    // object_ marks that all these windows have been made, because they are made together. Later
    // calls from startupFinished, show_window or open_panel_window return at once.
    if (object_) return;
    StationController& c = *controller_;
    MainWindow* m = main_.get();
    object_ = std::make_unique<ObjectWindow>(st_, c, m);
    thresholds_ = std::make_unique<ThresholdsWindow>(st_, c, m);
    archive_manager_ = std::make_unique<ArchiveManager>(st_, c, m);
    // The archive chart takes the controller's archive and its history query instead of the
    // controller itself.
    archive_chart_ = std::make_unique<ArchiveChart>(st_, c.archive(), c.core().history_query(), m);
    sensor_settings_ = std::make_unique<SensorSettingsTable>(st_, c, m);
    parameters_ = std::make_unique<ParametersTable>(st_, c, m);
    calibration1_ = std::make_unique<CalibrationTable>(st_, c);
    calibration2_ = std::make_unique<CalibrationTable2>(st_);
    line_health_ = std::make_unique<LineHealthWindow>(st_, c, m);
    // This connection is made here because the line health window exists only from this point on.
    QObject::connect(m, &MainWindow::lineHealthRequested, line_health_.get(),
                     [this] { line_health_->openFor(0); });

    // The callbacks and connections are set before the early refresh, so the refreshed window is
    // already wired.
    wire_object_window();
    // The objectLoaded signal of an object read during start-up has already passed, so the object
    // window catches up here.
    if (object_read_early_) object_->refresh();
    // Saved thresholds: the current graph re-applies its left and right axis selections, which
    // take the signals' names and scales.
    QObject::connect(thresholds_.get(), &ThresholdsWindow::thresholdsSaved, current_graph_.get(),
                     [this](int) { current_graph_->reapply_axes(); });
    wire_calibration();
    wire_archive();

    // Calibration table 2 stays docked to the right of table 1 while it is shown.
    dock_timer_.setInterval(50);
    QObject::connect(&dock_timer_, &QTimer::timeout, m, [this] { dock_calibration2(); });
    dock_timer_.start();
}

// Members not reset here are destroyed afterwards in reverse declaration order, so controller_,
// declared first, goes last.
StationSetup::~StationSetup() {
    // The model windows and then the main window go first: they refer to the controller and
    // the session.
    electrode_.reset();
    instrument_.reset();
    phcal_.reset();
    main_.reset();
    current_graph_.reset();
    archive_manager_.reset();
    session_.reset();
}

bool StationSetup::show_window(const QString& name, int slot) {
    create_windows();
    // The model-menu names are checked first. ask_read is false, so they open without the read
    // question, as the header describes.
    const std::pair<const char*, PanelWindow> model_windows[] = {
        {"Form3", PanelWindow::ElectrodeSetup},
        {"Form4", PanelWindow::InstrumentSettings},
        {"Form5", PanelWindow::PhCalibration}};
    for (const auto& [form, kind] : model_windows) {
        if (name != QLatin1String(form)) continue;
        open_panel_window(slot, kind, false);
        return true;
    }
    // Windows are matched by their Qt object name, and the first match wins. A null entry is
    // skipped.
    QWidget* const windows[] = {
        main_.get(),          object_.get(),        thresholds_.get(),      archive_manager_.get(),
        archive_chart_.get(), current_graph_.get(), sensor_settings_.get(), parameters_.get(),
        calibration1_.get(),  calibration2_.get(),  about_.get(),           modem_.get(),
        line_health_.get()};
    for (QWidget* w : windows) {
        if (!w || w->objectName() != name) continue;
        // indexOfSlot finds openFor only when a window declares it as a Qt slot. The call then
        // goes by name through the meta-object, with the slot number as argument. Any other window
        // is shown and raised.
        if (w->metaObject()->indexOfSlot("openFor(int)") >= 0)
            QMetaObject::invokeMethod(w, "openFor", Q_ARG(int, slot));
        else {
            w->show();
            w->raise();
        }
        return true;
    }
    return false;
}

void StationSetup::wire_object_window() {
    MainWindow* m = main_.get();
    ObjectWindow* o = object_.get();
    StationSession* session = session_.get();
    // The object window saves and reloads through these callbacks instead of holding the session.
    o->save_as = [session] { return session->save_as(); };
    o->save = [session] { return session->save_as(true); };
    o->read_back = [session] { session->reload(); };
    o->end_layout_edit = [session] { session->set_layout_edit(false); };
    QObject::connect(m, &MainWindow::createObjectRequested, session, &StationSession::create);
    QObject::connect(o, &ObjectWindow::lineSettingsConfirmed, session,
                     &StationSession::follow_object_line);
    QObject::connect(session, &StationSession::objectCreated, o, &ObjectWindow::createObject);
    QObject::connect(m, &MainWindow::editObjectRequested, o, &ObjectWindow::editObject);
    QObject::connect(m, &MainWindow::saveObjectAsRequested, o, &ObjectWindow::saveAs);
    // The object window refreshes only after a successful read.
    QObject::connect(session, &StationSession::objectLoaded, o, [o](bool read) {
        if (read) o->refresh();
    });
    QObject::connect(o, &ObjectWindow::pictureChosen, m,
                     [m](const QString& file) { m->load_picture(file.toStdString()); });
    // Auto-detection: the panels from the first detected row on go to their starting places,
    // hidden.
    QObject::connect(o, &ObjectWindow::detectPlaced, m, [this, m](int from) {
        // Slots `from` through kSlots are covered inclusive. Each panel moves to the pan_x and
        // pan_y stored in the model, and a slot that has no panel is only moved, not hidden.
        for (int s = from; s <= kSlots; ++s) {
            m->move_panel(s, st_.model.slots[s].pan_x, st_.model.slots[s].pan_y);
            if (DevicePanel* p = m->panel(s)) p->hide();
        }
    });
    // A new types file is read only at start: the settings name it, and the program ends.
    QObject::connect(o, &ObjectWindow::restartRequired, m, [this, m] {
        m->remember_geometry();
        // When the program settings cannot be written, the handler returns and the program keeps
        // running without a restart message.
        if (!session_->write_program_settings()) return;
        st_.prompts().message(QStringLiteral("Требуется перезапуск программы"));
        controller_->stop();
        dock_timer_.stop();
        // create_windows has run before this wiring, so these five windows exist and are hidden
        // without null checks.
        for (QWidget* w : std::initializer_list<QWidget*>{object_.get(), about_.get(), modem_.get(),
                                                          calibration1_.get(), calibration2_.get()})
            w->hide();
        m->end_program();
    });
}

void StationSetup::wire_archive() {
    ArchiveManager* a = archive_manager_.get();
    ArchiveChart* g = archive_chart_.get();
    QObject::connect(main_.get(), &MainWindow::archiveRequested, a, &ArchiveManager::onOpen);
    QObject::connect(a, &ArchiveManager::chartLoaded, g, &ArchiveChart::setup);
    // The chart opens for the instrument in its own SpinEdit1, not for a slot sent with the
    // signal.
    QObject::connect(a, &ArchiveManager::chartWanted, g,
                     [g] { g->openFor(g->SpinEdit1->value()); });
    QObject::connect(a, &ArchiveManager::chartClosing, g, &QWidget::hide);
}

void StationSetup::wire_calibration() {
    StationController* c = controller_.get();
    CalibrationTable* c1 = calibration1_.get();
    CalibrationTable2* c2 = calibration2_.get();
    // Table 1 is given table 2 as its partner and the main window to centre on.
    c1->set_partner(c2);
    c1->set_centre_on(main_.get());
    for (CalibrationPane* w :
         {static_cast<CalibrationPane*>(c1), static_cast<CalibrationPane*>(c2)}) {
        QObject::connect(w, &CalibrationPane::watchChanged, c,
                         &StationController::setCalibrationWatch);
        QObject::connect(w, &CalibrationPane::status, c, &StationController::showStatus);
    }
    QObject::connect(c1, &CalibrationTable::instrumentChosen, c,
                     &StationController::setCalibrationInstrument);
    // Window number 2 selects table 2, and any other number selects table 1. The controller's code
    // and live-text signals use this to reach the right pane.
    auto window = [c1, c2](int w) -> CalibrationPane* {
        return w == 2 ? static_cast<CalibrationPane*>(c2) : c1;
    };
    QObject::connect(c, &StationController::codeReceived, c1,
                     [window](int w, const QString& code) { window(w)->setCode(code); });
    QObject::connect(c, &StationController::calibrationLive, c1,
                     [window](int w, const QString& text) { window(w)->setLive(text); });
    // Table 2 opened by name (the screenshot option): table 1 opens and opens it beside itself.
    QObject::connect(c2, &CalibrationTable2::openRequested, c1, [c1](int slot) {
        c1->openFor(slot);
        // Table 1 is opened for the slot first, and then its onOpenSecond opens table 2 beside it.
        c1->onOpenSecond();
    });
    // Transferred coefficients show in the sensor settings table when it is open.
    // ... and each transfer is kept in the history with its points.
    QObject::connect(c1, &CalibrationTable::coefficientsTransferred, c1,
                     [this](int slot, const Tslot& before) {
                         // The sensor settings table rereads only when it is visible and showing
                         // the same slot. Otherwise it is left alone.
                         if (sensor_settings_->isVisible() && sensor_settings_->slot == slot)
                             sensor_settings_->zapvtab();
                         // Each transfer is recorded together with the instrument's state before
                         // it (`before`).
                         controller_->recordCoefficients(slot, before, true);
                     });
}

void StationSetup::wire_panel(DevicePanel* p) {
    StationController* c = controller_.get();
    QObject::connect(p, &DevicePanel::shownChanged, c, &StationController::setPanelShown);
    // The slot number is ignored. The status text appears only while the controller is not
    // connected.
    QObject::connect(p, &DevicePanel::modelMenuOpening, c, [c](int) {
        if (!c->connected()) c->showStatus(QStringLiteral("Соединение не установлено"));
    });
    QObject::connect(p, &DevicePanel::windowRequested, main_.get(),
                     [this](int slot, PanelWindow w) { open_panel_window(slot, w); });
}

void StationSetup::open_panel_window(int slot, PanelWindow w, bool ask_read) {
    create_windows();
    switch (w) {
        case PanelWindow::InstrumentSettings:
        case PanelWindow::ElectrodeSetup:
        case PanelWindow::PhCalibration: {
            // When the station refuses the model window for this slot, nothing opens.
            if (!st_.pick_model_window(slot)) return;
            ModelWindow* mw = model_window(w);
            // `return` with a void call ends the case. A single window per kind is reused for
            // every slot.
            return ask_read ? mw->openFor(slot) : mw->openWithoutRead(slot);
        }
        case PanelWindow::Thresholds:
            return thresholds_->openFor(slot);
        case PanelWindow::SensorSettings:
            return sensor_settings_->openFor(slot);
        case PanelWindow::CalibrationTables:
            return calibration1_->openFor(slot);
        case PanelWindow::Parameters:
            return parameters_->openFor(slot);
    }
}

ModelWindow* StationSetup::model_window(PanelWindow w) {
    StationController& c = *controller_;
    switch (w) {
        case PanelWindow::ElectrodeSetup:
            // Each model window is made the first time its kind is asked for and is reused after
            // that.
            if (!electrode_) electrode_ = std::make_unique<ElectrodeSetupWindow>(st_, c);
            return electrode_.get();
        case PanelWindow::InstrumentSettings:
            if (!instrument_) instrument_ = std::make_unique<InstrumentSettingsWindow>(st_, c);
            return instrument_.get();
        case PanelWindow::PhCalibration:
        // Any kind other than the two above gets the pH calibration window. Only the three model
        // kinds reach this function from open_panel_window.
        default:
            if (!phcal_) phcal_ = std::make_unique<PhCalibrationWindow>(st_, c);
            return phcal_.get();
    }
}

void StationSetup::dock_calibration2() {
    QWidget* c1 = calibration1_.get();
    QWidget* c2 = calibration2_.get();
    // Table 2's left edge is placed at table 1's x plus table 1's outer width, which includes the
    // frame, and 10 pixels below table 1's top. Nothing moves while table 2 is hidden.
    if (c2->isVisible()) c2->move(c1->x() + outer_geometry(c1).width(), c1->y() + 10);
}

}  // namespace kalvor::ui
