// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/station/main_window.h"

#include <QCloseEvent>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <cstdio>
#include <utility>

#include "model/file_io.h"
#include "model/object_file.h"
#include "model/shell_rules.h"
#include "ui/station/controller.h"
#include "ui/station/device_panel.h"
#include "ui/station/prompts.h"
#include "ui/station/session.h"
#include "ui/station/station.h"
#include "ui/station/status_line.h"
#include "ui/station/window_frame.h"
#include "ui_main_window.h"

namespace kalvor::ui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Image1"));
}

void PictureView::set_picture(const QImage& img) {
    img_ = img;
    update();
}

void PictureView::paintEvent(QPaintEvent*) {
    if (img_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QSize s = img_.size().scaled(size(), Qt::KeepAspectRatio);
    QRect r(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
    p.drawImage(r, img_);
}

MainWindow::MainWindow(Station& st, StationController& controller, StationSession& session)
    : ui_(std::make_unique<Ui::MainWindow>()), st_(st), controller_(controller), session_(session) {
    ui_->setupUi(this);
    // The native window exists from creation, so that its frame is known before it is shown.
    create();
    setObjectName(QStringLiteral("Form1"));
    Image1 = new PictureView(this);
    setCentralWidget(Image1);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("StatusText"));
    ui_->StatusBar1->addWidget(status_, 1);

    const std::pair<QAction*, void (MainWindow::*)()> handlers[] = {
        {ui_->N2, &MainWindow::onCreateObject},       {ui_->N3, &MainWindow::onChooseObject},
        {ui_->N4, &MainWindow::onSaveObjectAs},       {ui_->N6, &MainWindow::onEditObject},
        {ui_->N7, &MainWindow::onLayoutEditing},      {ui_->N9, &MainWindow::onConnect},
        {ui_->N5, &MainWindow::onDisconnect},         {ui_->N10, &MainWindow::onArchive},
        {ui_->N11, &MainWindow::onCurrentGraph},      {ui_->N12, &MainWindow::onShowAll},
        {ui_->N13, &MainWindow::onClearCurrentGraph}, {ui_->N14, &MainWindow::onAbout},
    };
    for (const auto& [action, handler] : handlers)
        connect(action, &QAction::triggered, this, handler);

    // Outcomes stay on the line over the poll's routine news; a click shows the recent ones.
    status_line_ = new StatusLine(status_, controller_, this);
    connect(&controller_, &StationController::connectionChanged, this, [this](bool on) {
        ui_->N9->setChecked(on);
        ui_->N5->setChecked(!on);
    });
    connect(&controller_, &StationController::panelChanged, this, [this](int s) {
        if (DevicePanel* p = panel(s)) p->show_state(controller_.engine().panel(s));
    });

    connect(&session_, &StationSession::objectLoaded, this, &MainWindow::onObjectLoaded);
    connect(&session_, &StationSession::objectSaved, this,
            [this] { setWindowTitle(q(object_title(st_.model.obj.name))); });
    connect(&session_, &StationSession::aboutToSave, this, &MainWindow::collect);
    connect(&session_, &StationSession::objectCreated, this, &MainWindow::onObjectCreated);
    // The session runs the start-up; the window makes what the object's layout needs first and
    // shows the rest once the first windows are on screen.
    connect(&session_, &StationSession::startupBegins, this, &MainWindow::onStartupBegins);
    connect(&session_, &StationSession::startupEnded, this, &MainWindow::onStartupEnded);

    session_.set_layout_edit(false);
    // The window takes the place and size the program settings (read by the session) give.
    const WindowGeometry& g = st_.settings().main;
    move(coord(g.left), coord(g.top));
    // The file keeps the outer size; the frame is known only once the window is shown, when
    // the size is applied again (showEvent), so that what is saved is what comes back.
    outer_size_ = QSize(g.width, g.height);
    set_outer_size(this, outer_size_.width(), outer_size_.height());
    // Without service mode the object-editing items are hidden.
    for (QAction* a : {ui_->N2, ui_->N4, ui_->N6, ui_->N7}) a->setVisible(st_.service_mode());
    // The line health is for the service engineer: shown in service mode only.
    QAction* health = ui_->N8->addAction(QStringLiteral("Состояние линии"));
    health->setObjectName(QStringLiteral("NLineHealth"));
    health->setVisible(st_.service_mode());
    connect(health, &QAction::triggered, this, &MainWindow::onLineHealth);
}

MainWindow::~MainWindow() = default;

DevicePanel* MainWindow::panel(int slot) const {
    return slot >= 1 && slot <= kSlots ? panels_[static_cast<std::size_t>(slot)] : nullptr;
}

QString MainWindow::status_text() const {
    return status_->text();
}

void MainWindow::message(const std::string& text) {
    st_.prompts().message(q(text));
}

// ---- start-up ----

void MainWindow::onStartupBegins() {
    // Panel 1 now, for the frame height every layout needs; the object's panels as the object
    // file places them; the others, and the background picture's pixels, once the first
    // windows are on screen.
    ensure_panel(1);
    session_.set_panel_frame(pan_dh_of(panel(1)->outer_height()));
    in_startup_step_ = true;
}

void MainWindow::onStartupEnded() {
    in_startup_step_ = false;
    // Queued behind the paint requests of the windows just shown.
    startup_rest_pending_ = true;
    QMetaObject::invokeMethod(this, &MainWindow::finish_startup, Qt::QueuedConnection);
}

void MainWindow::finish_startup() {
    if (!startup_rest_pending_) return;
    startup_rest_pending_ = false;
    for (int s = 1; s <= kSlots; ++s) ensure_panel(s);
    if (!startup_picture_.empty()) load_picture(std::exchange(startup_picture_, {}));
    Q_EMIT startupFinished();
}

DevicePanel* MainWindow::ensure_panel(int slot) {
    DevicePanel*& p = panels_[static_cast<std::size_t>(slot)];
    if (!p) {
        p = new DevicePanel(slot, this);
        // pan_dh counts the frame, which the window manager gives panel 1 once it is shown.
        if (slot == 1) connect(p, &DevicePanel::frameKnown, this, &MainWindow::measure_pan_dh);
        // A panel placed before its frame was known is placed again with it, and once more
        // when the window manager has surely finished mapping it (it may still apply the
        // first request's gravity to a move that crosses the mapping).
        connect(p, &DevicePanel::frameKnown, this, [this] {
            place_panels();
            QTimer::singleShot(300, this, &MainWindow::place_panels);
        });
        Q_EMIT panelCreated(p);
    }
    return p;
}

// ---- the session's object ----

void MainWindow::onObjectLoaded(bool read) {
    // A later object keeps the start-up picture when it names none.
    finish_startup();
    hide_panels();
    if (!read) return;
    const DeviceModel& m = st_.model;
    for (int s = 1; s <= m.obj.kvo; ++s) move_panel(s, m.slots[s].pan_x, m.slots[s].pan_y);
    for (int s = 1; s <= m.obj.kvo; ++s) layout_panel(s);
    setWindowTitle(q(object_title(m.obj.name)));
    if (st_.pod_reload() && !m.obj.podfile.empty()) load_picture(m.obj.podfile);
}

void MainWindow::onObjectCreated() {
    for (int s = 1; s <= kSlots; ++s) {
        move_panel(s, st_.model.slots[s].pan_x, st_.model.slots[s].pan_y);
        panel(s)->hide();
    }
}

void MainWindow::collect() {
    DeviceModel& m = st_.model;
    for (int s = 1; s <= m.obj.kvo && s <= kSlots; ++s) {
        if (!panel(s)) continue;
        m.slots[s].pan_x = panel(s)->x() - x();
        m.slots[s].pan_y = panel(s)->y() - y();
    }
}

void MainWindow::hide_panels() {
    for (int s = 1; s <= kSlots; ++s)
        if (panel(s)) panel(s)->hide();
}

void MainWindow::move_panel(int slot, int pan_x, int pan_y) {
    ensure_panel(slot)->move(x() + pan_x, y() + pan_y);
}

void MainWindow::measure_pan_dh() {
    const uint16_t dh = pan_dh_of(panel(1)->outer_height());
    if (dh == st_.pan_dh()) return;
    session_.set_panel_frame(dh);
    // The laid-out panels take the new heights; which are shown stays as it is.
    for (int s = 1; s <= st_.model.obj.kvo && s <= kSlots; ++s)
        if (DevicePanel* p = panel(s)) p->apply_layout(pan_setup(st_.model, s, st_.pan_dh()));
}

void MainWindow::layout_panel(int slot) {
    DevicePanel* p = ensure_panel(slot);
    const PanelLayout l = pan_setup(st_.model, slot, st_.pan_dh());
    p->apply_layout(l);
    if (l.show) p->show();
}

void MainWindow::load_picture(const std::string& name) {
    const std::string podfile = find_picture(name, st_.objfile, st_.start_dir);
    if (podfile.empty()) {
        if (!name.empty())
            controller_.showStatus(QStringLiteral("Нет файла изображения «%1» ни рядом с файлом "
                                                  "объекта, ни в начальной папке")
                                       .arg(q(name)));
        return;
    }
    QImageReader r(q(podfile));
    // At start-up a picture that can be read is decoded after the first paint; one that cannot
    // is reported now, in its place among the start-up messages.
    if (in_startup_step_ && r.canRead()) {
        startup_picture_ = podfile;
        return;
    }
    QImage img = r.read();
    if (img.isNull()) {
        message(r.errorString().toStdString() + " (" + podfile + ")");
        return;
    }
    Image1->set_picture(img);
}

// ---- placement ----

void MainWindow::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (shown_once_) return;
    shown_once_ = true;
    centre();
    // Under a window manager the frame comes later: the saved outer size is applied again.
    when_frame_known(this, [this] {
        set_outer_size(this, outer_size_.width(), outer_size_.height());
        centre();
    });
}

void MainWindow::centre() {
    // Centred on the desktop the first time, keeping its size.
    if (QScreen* s = screen()) {
        const QRect a = s->availableGeometry();
        const QRect f = outer_geometry(this);
        move(a.x() + (a.width() - f.width()) / 2, a.y() + (a.height() - f.height()) / 2);
    }
}

void MainWindow::moveEvent(QMoveEvent* e) {
    QMainWindow::moveEvent(e);
    place_panels();
}

void MainWindow::place_panels() {
    if (st_.layout_edit() || st_.first_tick()) return;
    for (int s = 1; s <= st_.model.obj.kvo && s <= kSlots; ++s)
        move_panel(s, st_.model.slots[s].pan_x, st_.model.slots[s].pan_y);
}

// ---- menu commands ----

void MainWindow::onCreateObject() {
    Q_EMIT createObjectRequested();
}

void MainWindow::onChooseObject() {
    session_.choose();
}

void MainWindow::onSaveObjectAs() {
    Q_EMIT saveObjectAsRequested();
}

void MainWindow::onEditObject() {
    if (!file_exists(st_.objfile)) return;
    Q_EMIT editObjectRequested();
}

void MainWindow::onLayoutEditing() {
    const bool on = ui_->N7->isChecked();
    if (!on) {
        // The offsets are stored by writing the object; when that fails the panels stay where
        // the operator put them and layout editing stays on, so nothing is lost.
        if (!session_.save()) {
            ui_->N7->setChecked(true);
            return;
        }
        session_.reload();
    }
    session_.set_layout_edit(on);
}

void MainWindow::onConnect() {
    controller_.connectLine();
    ui_->N9->setChecked(controller_.connected());
}

void MainWindow::onDisconnect() {
    controller_.disconnectLine();
    ui_->N9->setChecked(false);
    ui_->N5->setChecked(true);
}

void MainWindow::onArchive() {
    Q_EMIT archiveRequested();
}
void MainWindow::onLineHealth() {
    Q_EMIT lineHealthRequested();
}
void MainWindow::onCurrentGraph() {
    Q_EMIT currentGraphRequested();
}
void MainWindow::onShowAll() {
    session_.reload();
}
void MainWindow::onClearCurrentGraph() {
    Q_EMIT clearCurrentGraphRequested();
}

void MainWindow::onAbout() {
    Q_EMIT aboutRequested();
}

// ---- closing ----

void MainWindow::remember_geometry() {
    st_.remember_geometry(StoredWindow::Main, stored_geometry(this));
}

void MainWindow::end_program() {
    ending_ = true;
    session_.set_layout_edit(true);
    session_.cancel_startup();
    hide_panels();
    close();
}

void MainWindow::closeEvent(QCloseEvent* e) {
    if (ending_) {
        e->accept();
        Q_EMIT closed();
        return;
    }
    if (ui_->N7->isChecked()) {
        ui_->N7->setChecked(false);
        onLayoutEditing();
    }
    session_.set_layout_edit(true);
    remember_geometry();
    session_.cancel_startup();
    Q_EMIT closing();
    hide_panels();
    e->accept();
    Q_EMIT closed();
}

}  // namespace kalvor::ui
