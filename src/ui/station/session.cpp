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
    st_.settings = st_.files.read_program_settings();
    recorder_ = std::make_unique<GraphRecorder>(st_);
    // The sampling follows the engine: connected, and the poll cycle done.
    connect(&c_, &StationController::engineEvent, recorder_.get(), &GraphRecorder::onEngineEvent);
    connect(&c_, &StationController::connectionChanged, recorder_.get(),
            &GraphRecorder::onConnectionChanged);
    questions_ = std::make_unique<PromptQuestions>(st_.prompts());
    c_.set_archive_windows(questions_.get());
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
            // stopped.
            if (!line_started_ && st_.model.obj.kvo > 0) start_line();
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
    // Device types; without any there is nothing to show.
    if (st_.files.read_types()) return;
    // In the user's own folder without an object: the first object chosen or created later
    // opens the line.
    if (st_.options().user_folder && !st_.files.object_file_exists() && !offer_object()) return;
    reload();
}

bool StationSession::offer_object() {
    const QString text =
        QStringLiteral("В папке %1 нет объекта.\nВыберите файл объекта или создайте новый.")
            .arg(q(st_.start_dir));
    const int choice =
        st_.prompts().choose(text, {QStringLiteral("Выбрать"), QStringLiteral("Создать")});
    if (choice == 0) {
        const QString name = st_.prompts().open_file(QString::fromUtf8(kObjectFilter),
                                                     q(st_.start_dir), q(st_.objfile));
        if (!name.isEmpty()) {
            st_.files.name_object_file(name.toStdString());
            return true;
        }
    } else if (choice == 1) {
        // The object window is made once the start-up step has finished.
        create_request_ = true;
        return false;
    }
    c_.showStatus(QStringLiteral("Нет объекта: «Объект» → «Выбрать»"));
    return false;
}

void StationSession::start_line() {
    line_started_ = true;
    if (!c_.port_open() && !c_.connecting()) c_.openPort();
    // The archive chart, archive manager and current graph keep the places and choices read
    // from the settings file in st_.settings; they are written back on closing.
    recorder_->startup();
    // A network port still being opened is connected to once it is open.
    if (st_.options().connect && (c_.port_open() || c_.connecting())) c_.connectLine();
}

// ---- the object ----

bool StationSession::reload() {
    return !st_.files.read_back();
}

bool StationSession::choose() {
    const QString name =
        st_.prompts().open_file(QString::fromUtf8(kObjectFilter), q(st_.start_dir), q(st_.objfile));
    if (name.isEmpty()) return false;
    const bool started = line_started_;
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
    return !st_.files.write_program_settings(st_.settings);
}

void StationSession::close() {
    write_program_settings();
    recorder_->stop();
    recorder_->wrtekgr();
}

}  // namespace kalvor::ui
