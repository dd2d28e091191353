#include "ui/station/main_window.h"

#include <QCloseEvent>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <cstdio>
#include <utility>

#include "model/file_io.h"
#include "model/shell_rules.h"
#include "model/types_file.h"
#include "ui/station/controller.h"
#include "ui/station/device_panel.h"
#include "ui/station/prompts.h"
#include "ui/station/station.h"
#include "ui/station/window_frame.h"
#include "ui_main_window.h"

namespace kalvor::ui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

void note(const std::string& what, const std::vector<std::string>& warnings) {
    for (const auto& w : warnings)
        std::fprintf(stderr, "kalvor: %s: %s\n", what.c_str(), w.c_str());
}

const char* const kObjectFilter = "Файлы конфигураций (*.dt)";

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

MainWindow::MainWindow(Station& st, StationController& controller)
    : ui_(std::make_unique<Ui::MainWindow>()), st_(st), controller_(controller) {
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

    connect(&controller_, &StationController::statusChanged, status_, &QLabel::setText);
    connect(&controller_, &StationController::connectionChanged, this, [this](bool on) {
        ui_->N9->setChecked(on);
        ui_->N5->setChecked(!on);
    });
    connect(&controller_, &StationController::panelChanged, this, [this](int s) {
        if (DevicePanel* p = panel(s)) p->show_state(controller_.engine().panel(s));
    });

    st_.pod_reload = true;
    st_.first_tick = true;
    st_.layout_edit = false;
    // The start-up step runs on the first tick of the start-up timer, once the event loop runs.
    startup_timer_.setSingleShot(true);
    startup_timer_.setInterval(1);
    connect(&startup_timer_, &QTimer::timeout, this, &MainWindow::onStartupTimer);
    startup_timer_.start();
    // Program settings: the last object and types files; the window takes its place and size.
    st_.tipfile = kDefaultTypesFile;
    SettingsRead sr = read_settings(st_.in_start_dir(kSettingsFileName));
    note(kSettingsFileName, sr.warnings);
    st_.settings = sr.settings;
    st_.objfile = sr.settings.objfile;
    st_.tipfile = sr.settings.tipfile;
    move(coord(sr.settings.main.left), coord(sr.settings.main.top));
    // The file keeps the outer size; the frame is known only once the window is shown, when
    // the size is applied again (showEvent), so that what is saved is what comes back.
    outer_size_ = QSize(sr.settings.main.width, sr.settings.main.height);
    set_outer_size(this, outer_size_.width(), outer_size_.height());
    // Without service mode the object-editing items are hidden.
    for (QAction* a : {ui_->N2, ui_->N4, ui_->N6, ui_->N7}) a->setVisible(st_.service_mode);
    // The line health is for the service engineer: shown in service mode only.
    QAction* health = ui_->N8->addAction(QStringLiteral("Состояние линии"));
    health->setObjectName(QStringLiteral("NLineHealth"));
    health->setVisible(st_.service_mode);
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

void MainWindow::onStartupTimer() {
    if (st_.first_tick) startup_step();
}

void MainWindow::startup_step() {
    // Panel 1 now, for the frame height every layout needs; the object's panels as the object
    // file places them; the others, and the background picture's pixels, once the first
    // windows are on screen.
    ensure_panel(1);
    st_.pan.elec_open = st_.pan.inst_open = st_.pan.phcal_open = false;
    st_.pan_dh = pan_dh_of(panel(1)->outer_height());
    st_.first_tick = false;
    in_startup_step_ = true;
    startup_files();
    in_startup_step_ = false;
    // Queued behind the paint requests of the windows just shown.
    startup_rest_pending_ = true;
    QMetaObject::invokeMethod(this, &MainWindow::finish_startup, Qt::QueuedConnection);
}

void MainWindow::startup_files() {
    // Device types; without any there is nothing to show.
    auto types = rdf_tip(st_.tipfile, st_.model);
    if (!types)
        message(types.error());
    else
        note(st_.tipfile, types->warnings);
    if (st_.model.ntypes == 0) return;
    if (st_.options().user_folder && !file_exists(st_.objfile) && !offer_object()) {
        // The first object chosen later from the menu opens the line.
        line_pending_ = true;
        return;
    }
    // The object lays out the panels; an object without instruments stops here.
    read_object();
    if (st_.model.obj.kvo == 0) return;
    start_line();
}

void MainWindow::start_line() {
    controller_.openPort();
    // The archive chart, archive manager and current graph keep the places and choices read
    // from the settings file in st_.settings; they are written back on closing.
    Q_EMIT startupDone();
    // A network port still being opened is connected to once it is open.
    if (st_.options().connect && (controller_.port_open() || controller_.connecting())) onConnect();
}

void MainWindow::finish_startup() {
    if (!startup_rest_pending_) return;
    startup_rest_pending_ = false;
    for (int s = 1; s <= kSlots; ++s) ensure_panel(s);
    if (!startup_picture_.empty()) load_picture(std::exchange(startup_picture_, {}));
    Q_EMIT startupFinished();
    if (std::exchange(create_after_startup_, false)) onCreateObject();
}

bool MainWindow::offer_object() {
    const QString text =
        QStringLiteral("В папке %1 нет объекта.\nВыберите файл объекта или создайте новый.")
            .arg(q(st_.start_dir));
    const int choice =
        st_.prompts().choose(text, {QStringLiteral("Выбрать"), QStringLiteral("Создать")});
    if (choice == 0) {
        const QString name = st_.prompts().open_file(QString::fromUtf8(kObjectFilter),
                                                     q(st_.start_dir), q(st_.objfile));
        if (!name.isEmpty()) {
            st_.objfile = with_object_extension(name.toStdString());
            return true;
        }
    } else if (choice == 1) {
        // The object window is made once the start-up step has finished.
        create_after_startup_ = true;
        return false;
    }
    controller_.showStatus(QStringLiteral("Нет объекта: «Объект» → «Выбрать»"));
    return false;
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

// ---- the object file's window side ----

void MainWindow::read_object() {
    // A later object keeps the start-up picture when it names none.
    finish_startup();
    auto r = rdf_cfg(st_.objfile, st_.model, this, st_.pod_reload);
    if (r) note(st_.objfile, r->warnings);
}

bool MainWindow::write_object() {
    Status s = wrf_cfg(st_.objfile, st_.model, this);
    if (!s) {
        message(s.error());
        return false;
    }
    st_.pod_reload = false;
    return true;
}

void MainWindow::collect(DeviceModel& m) {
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
    if (dh == st_.pan_dh) return;
    st_.pan_dh = dh;
    // The laid-out panels take the new heights; which are shown stays as it is.
    for (int s = 1; s <= st_.model.obj.kvo && s <= kSlots; ++s)
        if (DevicePanel* p = panel(s)) p->apply_layout(pan_setup(st_.model, s, st_.pan_dh));
}

void MainWindow::layout_panel(int slot) {
    DevicePanel* p = ensure_panel(slot);
    const PanelLayout l = pan_setup(st_.model, slot, st_.pan_dh);
    p->apply_layout(l);
    if (l.show) p->show();
}

void MainWindow::set_title(const std::string& title) {
    setWindowTitle(q(title));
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

void MainWindow::show_properties(const DeviceModel&) {
    Q_EMIT propertiesRead();
}

void MainWindow::refill_signal_choices() {
    Q_EMIT signalChoicesChanged();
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
    if (st_.layout_edit || st_.first_tick) return;
    for (int s = 1; s <= st_.model.obj.kvo && s <= kSlots; ++s)
        move_panel(s, st_.model.slots[s].pan_x, st_.model.slots[s].pan_y);
}

// ---- menu commands ----

void MainWindow::not_available(const QString& what) {
    st_.prompts().message(
        QStringLiteral("«%1» пока недоступно в этой версии программы.").arg(what));
}

void MainWindow::onCreateObject() {
    Q_EMIT createObjectRequested();
}

void MainWindow::onChooseObject() {
    st_.pod_reload = true;
    const QString name =
        st_.prompts().open_file(QString::fromUtf8(kObjectFilter), q(st_.start_dir), q(st_.objfile));
    if (name.isEmpty()) return;
    st_.objfile = with_object_extension(name.toStdString());
    read_object();
    if (line_pending_) {
        if (st_.model.obj.kvo > 0) {
            line_pending_ = false;
            start_line();
        }
        return;
    }
    controller_.reopenPort();
}

void MainWindow::onSaveObjectAs() {
    Q_EMIT saveObjectAsRequested();
}

bool MainWindow::save_object_as() {
    const QString name = st_.prompts().save_file(QString::fromUtf8(kObjectFilter), q(st_.start_dir),
                                                 q(st_.model.obj.name));
    if (name.isEmpty()) return false;
    st_.objfile = with_object_extension(name.toStdString());
    return write_object();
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
        if (!write_object()) {
            ui_->N7->setChecked(true);
            return;
        }
        read_object();
    }
    st_.layout_edit = on;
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
    read_object();
}
void MainWindow::onClearCurrentGraph() {
    Q_EMIT clearCurrentGraphRequested();
}

void MainWindow::onAbout() {
    Q_EMIT aboutRequested();
}

// ---- closing ----

bool MainWindow::write_program_settings() {
    // The archive chart, archive manager and current graph keep what the file said.
    ProgramSettings s = st_.settings;
    s.objfile = st_.objfile;
    s.tipfile = st_.tipfile;
    s.main = stored_geometry(this);
    Status r = write_settings(st_.in_start_dir(kSettingsFileName), s);
    if (!r) message(r.error());
    return r.ok();
}

void MainWindow::end_program() {
    ending_ = true;
    st_.layout_edit = true;
    startup_timer_.stop();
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
    st_.layout_edit = true;
    write_program_settings();
    startup_timer_.stop();
    Q_EMIT closing();
    hide_panels();
    e->accept();
    Q_EMIT closed();
}

}  // namespace kalvor::ui
