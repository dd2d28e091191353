/*
 * Builds and runs the station's main window. The constructor sets up the menu, the engine, the
 * settings and the timers, and the first tick of Timer1 runs the start-up step: it creates the
 * panels, reads the types file and the object file, opens the port and may connect. The engine
 * reaches the screen through the front-end methods, which forward to the status label, the panels,
 * the modem window and the prompts. rdf_cfg/wrf_cfg read and write the object file through the
 * object-window methods, which keep each panel at its stored offset from this window. Closing
 * writes the settings, stops the timers and emits closed().
 */
#include "ui/Kalvr.h"

#include <time.h>

#include <QCloseEvent>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <cstdio>

#include "comm/command_engine.h"
#include "model/file_io.h"
#include "model/shell_rules.h"
#include "model/types_file.h"
#include "ui/Uclb1.h"
#include "ui/Uclb2.h"
#include "ui/Umodem.h"
#include "ui/Uoprog.h"
#include "ui/Utekgr.h"
#include "ui/pHvis.h"
#include "ui/prompts.h"
#include "ui/station.h"
#include "ui/window_frame.h"
#include "ui_Kalvr.h"

namespace kalvor::ui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Writes one stderr line per warning, prefixed with the file or step it came from; an empty list
// prints nothing.
void note(const std::string& what, const std::vector<std::string>& warnings) {
    for (const auto& w : warnings)
        std::fprintf(stderr, "kalvor: %s: %s\n", what.c_str(), w.c_str());
}

// Keeps only the low 16 bits, so a negative coordinate wraps around: -8 becomes 65528.
uint16_t low16(int v) {
    return static_cast<uint16_t>(v);
}

// Shared by the open dialog (N3Click) and the save dialog (N4Click).
const char* const kObjectFilter = "Файлы конфигураций (*.dt)";

}  // namespace

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Image1"));
}

void PictureView::set_picture(const QImage& img) {
    img_ = img;
    update();
}

// A null picture paints nothing. Otherwise the scaled size keeps the aspect ratio and is centred:
// an 800x600 image in a 1000x600 view stays 800x600 and is drawn at x 100, y 0.
void PictureView::paintEvent(QPaintEvent*) {
    if (img_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QSize s = img_.size().scaled(size(), Qt::KeepAspectRatio);
    QRect r(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
    p.drawImage(r, img_);
}

// since_start_ starts before anything else, so screenshot delays count from construction.
TForm1::TForm1(Station& st) : ui_(std::make_unique<Ui::TForm1>()), st_(st) {
    since_start_.start();
    ui_->setupUi(this);
    // The native window exists from creation, so that its frame is known before it is shown.
    create();
    setObjectName(QStringLiteral("Form1"));
    Image1 = new PictureView(this);
    setCentralWidget(Image1);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("StatusText"));
    ui_->StatusBar1->addWidget(status_, 1);

    // Connects each menu action's triggered signal to its handler.
    const std::pair<QAction*, void (TForm1::*)()> handlers[] = {
        {ui_->N2, &TForm1::N2Click},   {ui_->N3, &TForm1::N3Click},   {ui_->N4, &TForm1::N4Click},
        {ui_->N6, &TForm1::N6Click},   {ui_->N7, &TForm1::N7Click},   {ui_->N9, &TForm1::N9Click},
        {ui_->N5, &TForm1::N5Click},   {ui_->N10, &TForm1::N10Click}, {ui_->N11, &TForm1::N11Click},
        {ui_->N12, &TForm1::N12Click}, {ui_->N13, &TForm1::N13Click}, {ui_->N14, &TForm1::N14Click},
    };
    for (const auto& [action, handler] : handlers)
        connect(action, &QAction::triggered, this, handler);
    // Registers the window in the station so that other windows can reach it; the destructor
    // clears this.
    st_.w.form1 = this;

    // 1: a fresh engine, archive store and shell flags.
    engine_ = std::make_unique<Engine>(st_.model, *this, st_.clock());
    st_.engine = engine_.get();
    st_.archive = ArchiveStore{};
    st_.archive.receive_all = false;
    st_.archive.autosave_off = true;
    st_.archive.drive_root = st_.install.drive_root;
    engine_->set_archive(&st_.archive);
    st_.pod_reload = true;
    st_.first_tick = true;
    st_.layout_edit = false;
    // 2: today's archive file name.
    st_.archive.default_name = archive_file_name(st_.clock().now());
    // 3: the start folder was taken when the station was made.
    // 4: the start-up step runs on the first tick of the start-up timer.
    Timer1.setInterval(1);
    // With a 1 ms interval the start-up step runs as soon as the event loop first turns.
    connect(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer1.start();
    // 5: slot names are their numbers from the model's creation.
    // 6: program settings; the main window takes its place and size at once.
    st_.tipfile = kDefaultTypesFile;
    // Settings come from the start folder. Warnings only go to stderr, and the values read are
    // used either way.
    SettingsRead sr = read_settings(st_.in_start_dir(kSettingsFileName));
    note(kSettingsFileName, sr.warnings);
    st_.settings = sr.settings;
    st_.objfile = sr.settings.objfile;
    st_.tipfile = sr.settings.tipfile;
    move(coord(sr.settings.main.left), coord(sr.settings.main.top));
    set_outer_size(this, sr.settings.main.width, sr.settings.main.height);
    // 7: without service mode the object-editing items are hidden.
    for (QAction* a : {ui_->N2, ui_->N4, ui_->N6, ui_->N7}) a->setVisible(st_.service_mode);

    // The engine timer runs from the start; the current-graph timer too.
    Timer2.setInterval(100);
    // Timer2 steps the engine or the modem dialogue and Timer3 the current graph. The screenshot
    // timer is only configured here; screenshot_when_ready starts it.
    connect(&Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
    Timer2.start();
    Timer3.setInterval(100);
    connect(&Timer3, &QTimer::timeout, this, &TForm1::Timer3Timer);
    Timer3.start();
    screenshot_timer_.setInterval(100);
    connect(&screenshot_timer_, &QTimer::timeout, this, &TForm1::ScreenshotTimer);
}

TForm1::~TForm1() {
    // The engine must not outlive the port it writes to.
    if (engine_) engine_->set_port(nullptr);
    // Clears the station's pointers so that nothing reaches the destroyed window or engine.
    st_.engine = nullptr;
    st_.w.form1 = nullptr;
}

// Slots run from 1 to kSlots. Entries stay null until startup_step creates the panels, so callers
// check for null.
TForm2* TForm1::panel(int slot) const {
    return st_.w.panels[static_cast<std::size_t>(slot)];
}

QString TForm1::status_text() const {
    return status_->text();
}

void TForm1::set_tick_interval(int ms) {
    Timer2.setInterval(ms);
}

// ---- start-up ----

void TForm1::Timer1Timer() {
    // first_tick is set in the constructor and cleared by startup_step, so this branch runs once.
    if (st_.first_tick) {
        startup_step();
        // Later ticks only keep calibration table 2 docked; they need not run every millisecond.
        Timer1.setInterval(50);
        return;
    }
    QWidget* c1 = st_.w.formclb1;
    QWidget* c2 = st_.w.formclb2;
    // Docks calibration table 2 to the right of table 1's frame, 10 px lower, only while both
    // exist and table 2 is visible.
    if (c1 && c2 && c2->isVisible()) c2->move(c1->x() + outer_geometry(c1).width(), c1->y() + 10);
}

// Order matters. The panels must exist before pan_dh is measured from panel 1, the types before
// the object file, and the object before rcom, which takes the port number and speed from it. With
// no types or no objects it returns early: no port is opened and the current graph is not started.
void TForm1::startup_step() {
    // 1
    for (int s = 1; s <= kSlots; ++s)
        st_.w.panels[static_cast<std::size_t>(s)] = new TForm2(st_, s, this);
    st_.pan.elec_open = st_.pan.inst_open = st_.pan.phcal_open = false;
    // 2
    st_.pan_dh = pan_dh_of(panel(1)->outer_height());
    // 3
    st_.first_tick = false;
    // 4, 5
    auto types = rdf_tip(st_.tipfile, st_.model);
    if (!types)
        message(types.error());
    else
        note(st_.tipfile, types->warnings);
    if (st_.model.ntypes == 0) return;
    // 6, 7
    read_object();
    if (st_.model.obj.kvo == 0) return;
    // 8
    rcom();
    // 9: the archive chart, archive manager and current graph keep the places and choices
    // read from the settings file in st_.settings; they are written back on closing.
    // 10, 11
    st_.w.formtgr->startup();
    // Connects at start only when the connect option is on and rcom managed to open the port.
    if (st_.options().connect && st_.port_open()) N9Click();
}

// ---- the object file's window side ----

void TForm1::read_object() {
    // The window itself is passed as the object-window side; warnings go to stderr.
    auto r = rdf_cfg(st_.objfile, st_.model, this, st_.pod_reload);
    if (r) note(st_.objfile, r->warnings);
}

// On failure the operator sees the error and pod_reload is left as it was. The false return lets
// N7Click keep layout editing on.
bool TForm1::write_object() {
    Status s = wrf_cfg(st_.objfile, st_.model, this);
    if (!s) {
        message(s.error());
        return false;
    }
    st_.pod_reload = false;
    return true;
}

// Stores each panel's offset from this window's top-left, for slots up to kvo and at most kSlots.
// A window at (100,50) with a panel at (340,80) gives pan_x 240, pan_y 30.
void TForm1::collect(DeviceModel& m) {
    for (int s = 1; s <= m.obj.kvo && s <= kSlots; ++s) {
        if (!panel(s)) continue;
        m.slots[s].pan_x = panel(s)->x() - x();
        m.slots[s].pan_y = panel(s)->y() - y();
    }
}

void TForm1::hide_panels() {
    for (int s = 1; s <= kSlots; ++s)
        if (panel(s)) panel(s)->hide();
}

// The inverse of collect: it adds the stored offset back to the window's current position.
void TForm1::move_panel(int slot, int pan_x, int pan_y) {
    if (panel(slot)) panel(slot)->move(x() + pan_x, y() + pan_y);
}

// pan_setup derives the layout from the model and the panel height step. The panel is shown only
// when the layout says so, and is not hidden otherwise.
void TForm1::layout_panel(int slot) {
    TForm2* p = panel(slot);
    if (!p) return;
    const PanelLayout l = pan_setup(st_.model, slot, st_.pan_dh);
    p->apply_layout(l);
    if (l.show) p->show();
}

void TForm1::set_title(const std::string& title) {
    setWindowTitle(q(title));
}

// When reading fails, the reader's error and the file name are shown and the previous picture
// stays.
void TForm1::load_picture(const std::string& podfile) {
    QImageReader r(q(podfile));
    QImage img = r.read();
    if (img.isNull()) {
        message(r.errorString().toStdString() + " (" + podfile + ")");
        return;
    }
    Image1->set_picture(img);
}

void TForm1::refill_signal_choices() {
    if (st_.w.formtgr) st_.w.formtgr->refill_signal_choices();
}

// ---- the serial port ----

void TForm1::rcom() {
    // An empty device name means the install has no usable device for this COM number. On success
    // the station owns the port and the engine gets only its pointer.
    const int com = st_.model.obj.com;
    const std::string dev = st_.install.port_device(com);
    if (dev.empty()) {
        message("Порт COM" + std::to_string(com) + " занят или не существует");
        return;
    }
    auto r = open_serial_port(com, dev, st_.model.obj.speed);
    if (!r) {
        message(r.error());
        return;
    }
    st_.port = std::move(*r);
    engine_->set_port(st_.port.get());
}

// ---- the engine's front end ----

void TForm1::set_status(const std::string& text) {
    status_->setText(q(text));
}

bool TForm1::service_mode() const {
    return st_.service_mode;
}

bool TForm1::panel_shown(int slot) const {
    return slot >= 1 && slot <= kSlots && panel(slot) && panel(slot)->isVisible();
}

void TForm1::panel_changed(int slot) {
    if (panel(slot)) panel(slot)->show_state(engine_->panels[static_cast<std::size_t>(slot)]);
}

// The two menu marks are always opposite.
void TForm1::connection_marks(bool connected) {
    ui_->N9->setChecked(connected);
    ui_->N5->setChecked(!connected);
}

// Timer2 stops only when both the engine and the modem are off; otherwise it is restarted if it
// had stopped.
void TForm1::timers(bool engine_on, bool modem_on) {
    if (!engine_on && !modem_on)
        Timer2.stop();
    else if (!Timer2.isActive())
        Timer2.start();
}

void TForm1::modem_window(bool shown) {
    if (st_.w.formmodem) st_.w.formmodem->setVisible(shown);
}

void TForm1::modem_log(const std::string& line) {
    if (st_.w.formmodem) st_.w.formmodem->log(q(line));
}

void TForm1::message(const std::string& text) {
    st_.prompts().message(q(text));
}

bool TForm1::ask_yes_no(const std::string& question) {
    return st_.prompts().confirm(q(question));
}

void TForm1::warn(const std::string& text) {
    message(text);
}

// The modem dialogue takes precedence: while it runs the engine does not tick.
void TForm1::Timer2Timer() {
    // A message box opened by a tick runs its own event loop; Qt does not fire this timer
    // again until the handler has returned, so the engine never ticks inside a tick.
    if (engine_->modem_timer_on())
        engine_->modem_tick();
    else if (engine_->engine_timer_on())
        engine_->tick();
}

void TForm1::Timer3Timer() {
    if (st_.w.formtgr) st_.w.formtgr->Timer3Timer();
}

// ---- placement ----

void TForm1::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Only the first show centres the window. With a 1920x1040 available area and an 800x600 frame
    // it moves to (560,220).
    if (shown_once_) return;
    shown_once_ = true;
    // Centred on the desktop the first time, keeping its size.
    if (QScreen* s = screen()) {
        const QRect a = s->availableGeometry();
        const QRect f = outer_geometry(this);
        move(a.x() + (a.width() - f.width()) / 2, a.y() + (a.height() - f.height()) / 2);
    }
}

void TForm1::moveEvent(QMoveEvent* e) {
    QMainWindow::moveEvent(e);
    // Moving the main window carries the panels along at their stored offsets.
    place_panels();
}

void TForm1::place_panels() {
    // Skipped during layout editing, so panels the operator dragged are not snapped back, and
    // before start-up has created them.
    if (st_.layout_edit || st_.first_tick) return;
    for (int s = 1; s <= st_.model.obj.kvo && s <= kSlots; ++s)
        move_panel(s, st_.model.slots[s].pan_x, st_.model.slots[s].pan_y);
}

// ---- menu commands ----

void TForm1::not_available(const QString& what) {
    st_.prompts().message(
        QStringLiteral("«%1» пока недоступно в этой версии программы.").arg(what));
}

void TForm1::N2Click() {
    not_available(QStringLiteral("Объект — Создать"));
}

void TForm1::N3Click() {
    // Set before the dialog, so it stays set even when the dialog is cancelled.
    st_.pod_reload = true;
    const QString name =
        st_.prompts().open_file(QString::fromUtf8(kObjectFilter), q(st_.start_dir), q(st_.objfile));
    if (name.isEmpty()) return;
    st_.objfile = with_object_extension(name.toStdString());
    read_object();
    // The new object may name another port or speed, so an open port is closed and reopened. rcom
    // expects it closed first, and the engine drops it before it is destroyed.
    if (st_.port_open()) {
        engine_->set_port(nullptr);
        st_.port->close();
        st_.port.reset();
        rcom();
    }
}

void TForm1::N4Click() {
    const QString name = st_.prompts().save_file(QString::fromUtf8(kObjectFilter), q(st_.start_dir),
                                                 q(st_.model.obj.name));
    if (name.isEmpty()) return;
    // objfile switches to the chosen name even if the write then fails.
    st_.objfile = with_object_extension(name.toStdString());
    write_object();
}

void TForm1::N6Click() {
    if (!file_exists(st_.objfile)) return;
    not_available(QStringLiteral("Объект — Редактировать"));
}

// Turning editing on only sets the flag. Turning it off saves through write_object, then rereads
// the object so the panels are laid out anew.
void TForm1::N7Click() {
    const bool on = ui_->N7->isChecked();
    if (!on) {
        // The offsets are stored by writing the object; when that fails the panels stay where
        // the operator put them and layout editing stays on, so nothing is lost.
        if (!write_object()) {
            ui_->N7->setChecked(true);
            return;
        }
        read_object();
    }
    st_.layout_edit = on;
}

void TForm1::N9Click() {
    engine_->connect();
    // The mark follows the engine's actual state after the attempt, so it stays unchecked if
    // connecting failed.
    ui_->N9->setChecked(engine_->connected);
}

void TForm1::N5Click() {
    engine_->disconnect();
    connection_marks(false);
}

void TForm1::N10Click() {
    not_available(QStringLiteral("Архив"));
}
void TForm1::N11Click() {
    not_available(QStringLiteral("Текущий график"));
}
void TForm1::N12Click() {
    read_object();
}
void TForm1::N13Click() {
    not_available(QStringLiteral("Очистка текущего графика"));
}

void TForm1::N14Click() {
    st_.w.formoprog->show();
    st_.w.formoprog->raise();
}

// ---- closing ----

void TForm1::wrcfg() {
    // The archive chart, archive manager and current graph keep what the file said.
    ProgramSettings s = st_.settings;
    s.objfile = st_.objfile;
    s.tipfile = st_.tipfile;
    const QRect f = outer_geometry(this);
    s.main = {low16(f.x()), low16(f.y()), low16(f.height()), low16(f.width())};
    Status r = write_settings(st_.in_start_dir(kSettingsFileName), s);
    if (!r) message(r.error());
}

void TForm1::closeEvent(QCloseEvent* e) {
    // Layout editing in progress is finished first so the offsets are saved. If that write fails,
    // the item is checked again but closing goes on.
    if (ui_->N7->isChecked()) {
        ui_->N7->setChecked(false);
        N7Click();
    }
    // Stops place_panels from moving panels while the window closes.
    st_.layout_edit = true;
    wrcfg();
    if (st_.w.formtgr) st_.w.formtgr->wrtekgr();
    Timer1.stop();
    Timer2.stop();
    Timer3.stop();
    screenshot_timer_.stop();
    hide_panels();
    for (QWidget* w : std::initializer_list<QWidget*>{st_.w.formoprog, st_.w.formmodem})
        if (w) w->hide();
    e->accept();
    Q_EMIT closed();
}

// ---- measurement and pictures of the running station ----

void TForm1::panel_painted(int) {
    // Acts only on the first call, and only with the startup_mark option. It prints wall-clock
    // nanoseconds: tv_sec 2 and tv_nsec 5 give 2000000005.
    if (marked_ || !st_.options().startup_mark) return;
    marked_ = true;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::fprintf(stderr, "kalvor: first panel %lld\n",
                 static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
    std::fflush(stderr);
    // A zero-delay single shot closes the window after the current paint has returned.
    if (st_.options().quit_after_mark) QTimer::singleShot(0, this, &QWidget::close);
}

// The timer fires every 100 ms until ScreenshotTimer stops it.
void TForm1::screenshot_when_ready(const QString& file, int after_ms) {
    screenshot_file_ = file;
    screenshot_after_ms_ = after_ms;
    screenshot_timer_.start();
}

// Works in two phases. While screenshot_due_ is -1 it counts shown panels and those whose field 1
// holds non-blank text. It waits until at least one panel is shown and all of them have text, or
// until 15000 ms past after_ms (17000 for an after_ms of 2000). It then grabs the whole screen 300
// ms later and closes whether or not the save succeeded.
void TForm1::ScreenshotTimer() {
    const qint64 t = since_start_.elapsed();
    if (t < screenshot_after_ms_) return;
    if (screenshot_due_ < 0) {
        shot_shown_ = shot_ready_ = 0;
        for (int s = 1; s <= kSlots; ++s) {
            if (!panel_shown(s)) continue;
            ++shot_shown_;
            if (!panel(s)->field(1)->text().trimmed().isEmpty()) ++shot_ready_;
        }
        if ((shot_shown_ == 0 || shot_ready_ < shot_shown_) && t < screenshot_after_ms_ + 15000)
            return;
        // Let the last repaints reach the screen before it is grabbed.
        screenshot_due_ = t + 300;
        return;
    }
    if (t < screenshot_due_) return;
    screenshot_timer_.stop();
    QScreen* s = screen();
    const bool ok = s && s->grabWindow(0).save(screenshot_file_, "PNG");
    if (ok)
        std::fprintf(stderr,
                     "kalvor: снимок экрана сохранён в %s (панелей с показаниями: %d из %d)\n",
                     screenshot_file_.toLocal8Bit().constData(), shot_ready_, shot_shown_);
    else
        std::fprintf(stderr, "kalvor: не удалось сохранить снимок экрана в %s\n",
                     screenshot_file_.toLocal8Bit().constData());
    close();
}

}  // namespace kalvor::ui
