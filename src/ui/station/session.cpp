// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/station/session.h"

#include <cstdio>

#include "model/settings_file.h"
#include "ui/station/controller.h"
#include "ui/station/prompts.h"
#include "ui/station/station.h"

namespace kalvor::ui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

const char* const kObjectFilter = "Файлы конфигураций (*.dt)";

// The archive store asks through the station's prompts.
class PromptQuestions : public ArchiveWindows {
  public:
    explicit PromptQuestions(Prompts& p) : p_(p) {}
    bool ask_yes_no(const std::string& question) override { return p_.confirm(q(question)); }
    void warn(const std::string& text) override { p_.message(q(text)); }

  private:
    Prompts& p_;
};

}  // namespace

StationSession::StationSession(Station& st, StationController& c, QObject* parent)
    : QObject(parent), st_(st), c_(c) {
    st_.files.set_listener(this);
    st_.settings_ = st_.files.read_program_settings();
    recorder_ = std::make_unique<GraphRecorder>(st_);
    // The sampling follows the engine: connected, and the poll cycle done.
    connect(&c_, &StationController::engineEvent, recorder_.get(), &GraphRecorder::onEngineEvent);
    connect(&c_, &StationController::connectionChanged, recorder_.get(),
            &GraphRecorder::onConnectionChanged);
    questions_ = std::make_unique<PromptQuestions>(st_.prompts());
    c_.set_archive_windows(questions_.get());
    station::StartupOptions o;
    o.user_folder = st_.options().user_folder;
    o.connect = st_.options().connect;
    station::StartupPrompt& prompt = *this;
    station::StartupLine& line = *this;
    startup_ = std::make_unique<station::StartupRun>(st_.files, st_.model, prompt, line, o);
    // The start-up runs on the first tick, once the event loop runs and the main window exists.
    startup_timer_.setSingleShot(true);
    startup_timer_.setInterval(1);
    connect(&startup_timer_, &QTimer::timeout, this, &StationSession::startup);
    startup_timer_.start();
}

StationSession::~StationSession() {
    c_.set_archive_windows(nullptr);
    st_.files.set_listener(nullptr);
}

void StationSession::on_object(station::ObjectEvent e) {
    using station::ObjectEvent;
    switch (e) {
        case ObjectEvent::Loaded:
            Q_EMIT objectLoaded(true);
            // The start-up, or the first object with instruments after a start-up that
            // stopped, starts the line.
            startup_->object_loaded();
            return;
        case ObjectEvent::NotLoaded:
            Q_EMIT objectLoaded(false);
            return;
        case ObjectEvent::AboutToSave:
            Q_EMIT aboutToSave();
            return;
        case ObjectEvent::Saved:
            Q_EMIT objectSaved();
            return;
        case ObjectEvent::Created:
            Q_EMIT objectCreated();
            return;
    }
}

void StationSession::on_warning(const std::string& file, const std::string& text) {
    std::fprintf(stderr, "kalvor: %s: %s\n", file.c_str(), text.c_str());
}

void StationSession::on_failure(const station::StationError& e) {
    if (!e.message.empty()) message(e.message);
}

void StationSession::message(const std::string& text) {
    st_.prompts().message(q(text));
}

bool StationSession::take_create_request() {
    return std::exchange(create_request_, false);
}

// ---- start-up ----

void StationSession::startup() {
    if (!st_.first_tick_) return;
    // No model-menu window is open yet.
    st_.pan_.elec_open = st_.pan_.inst_open = st_.pan_.phcal_open = false;
    Q_EMIT startupBegins();
    st_.first_tick_ = false;
    if (startup_->run() == station::StartupEnd::CreateWanted) create_request_ = true;
    Q_EMIT startupEnded();
}

int StationSession::choose(const std::string& text, const std::vector<std::string>& choices) {
    QStringList c;
    for (const std::string& s : choices) c << q(s);
    return st_.prompts().choose(q(text), c);
}

std::string StationSession::open_object_file(const std::string& dir, const std::string& proposed) {
    return st_.prompts()
        .open_file(QString::fromUtf8(kObjectFilter), q(dir), q(proposed))
        .toStdString();
}

bool StationSession::port_open() const {
    return c_.port_open() || c_.connecting();
}

void StationSession::open_port() {
    c_.openPort();
}

void StationSession::connect_line() {
    c_.connectLine();
}

void StationSession::start_recording() {
    // The archive chart, archive manager and current graph keep the places and choices read
    // from the settings file in the station's settings; they are written back on closing.
    recorder_->startup();
}

void StationSession::status(const std::string& text) {
    c_.showStatus(q(text));
}

void StationSession::set_layout_edit(bool on) {
    st_.layout_edit_ = on;
}

void StationSession::set_panel_frame(uint16_t dh) {
    st_.pan_dh_ = dh;
}

// ---- the object ----

bool StationSession::reload() {
    return !st_.files.read_back();
}

bool StationSession::choose() {
    const QString name =
        st_.prompts().open_file(QString::fromUtf8(kObjectFilter), q(st_.start_dir), q(st_.objfile));
    if (name.isEmpty()) return false;
    const bool started = line_started();
    if (st_.files.open(name.toStdString())) return false;
    // The line follows the new object's port settings.
    if (started) c_.reopenPort();
    return true;
}

bool StationSession::save() {
    return !st_.files.save();
}

bool StationSession::save_as(bool own) {
    const QString name = st_.prompts().save_file(QString::fromUtf8(kObjectFilter), q(st_.start_dir),
                                                 q(own ? st_.objfile : st_.model.obj.name));
    if (name.isEmpty()) return false;
    return !st_.files.save_as(name.toStdString());
}

void StationSession::create() {
    st_.files.create();
}

void StationSession::follow_object_line() {
    c_.closePort();
    if (st_.model.obj.kvo > 0) c_.openPort();
}

// ---- program settings and closing ----

bool StationSession::write_program_settings() {
    // The archive chart, archive manager and current graph keep what the file said, or what the
    // windows have recorded since.
    return !st_.files.write_program_settings(st_.settings_);
}

void StationSession::close() {
    write_program_settings();
    recorder_->stop();
    recorder_->wrtekgr();
}

}  // namespace kalvor::ui
