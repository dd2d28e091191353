#include "ui/station/session.h"

#include <cstdio>
#include <utility>

#include "model/file_io.h"
#include "model/object_file.h"
#include "model/settings_file.h"
#include "model/shell_rules.h"
#include "model/types_file.h"
#include "ui/station/controller.h"
#include "ui/station/prompts.h"
#include "ui/station/station.h"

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
    st_.pod_reload = true;
    st_.tipfile = kDefaultTypesFile;
    SettingsRead sr = read_settings(st_.in_start_dir(kSettingsFileName));
    note(kSettingsFileName, sr.warnings);
    st_.settings = sr.settings;
    st_.objfile = sr.settings.objfile;
    st_.tipfile = sr.settings.tipfile;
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
    auto types = rdf_tip(st_.tipfile, st_.model);
    if (!types)
        message(types.error());
    else
        note(st_.tipfile, types->warnings);
    if (st_.model.ntypes == 0) return;
    // In the user's own folder without an object: the first object chosen or created later
    // opens the line.
    if (st_.options().user_folder && !file_exists(st_.objfile) && !offer_object()) return;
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
            st_.objfile = with_object_extension(name.toStdString());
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
    auto r = rdf_cfg(st_.objfile, st_.model);
    if (!r) {
        message(r.error());
        Q_EMIT objectLoaded(false);
        return false;
    }
    note(st_.objfile, r->warnings);
    Q_EMIT objectLoaded(true);
    // The start-up, or the first object with instruments after a start-up that stopped.
    if (!line_started_ && st_.model.obj.kvo > 0) start_line();
    return true;
}

bool StationSession::choose() {
    st_.pod_reload = true;
    const QString name =
        st_.prompts().open_file(QString::fromUtf8(kObjectFilter), q(st_.start_dir), q(st_.objfile));
    if (name.isEmpty()) return false;
    st_.objfile = with_object_extension(name.toStdString());
    const bool started = line_started_;
    if (!reload()) return false;
    // The line follows the new object's port settings.
    if (started) c_.reopenPort();
    return true;
}

bool StationSession::save() {
    Q_EMIT aboutToSave();
    Status s = wrf_cfg(st_.objfile, st_.model);
    if (!s) {
        message(s.error());
        return false;
    }
    st_.pod_reload = false;
    Q_EMIT objectSaved();
    return true;
}

bool StationSession::save_as() {
    const QString name = st_.prompts().save_file(QString::fromUtf8(kObjectFilter), q(st_.start_dir),
                                                 q(st_.model.obj.name));
    if (name.isEmpty()) return false;
    const std::string before = st_.objfile;
    st_.objfile = with_object_extension(name.toStdString());
    if (save()) return true;
    // Not written: the object is still the file it was.
    st_.objfile = before;
    return false;
}

void StationSession::create() {
    new_object(st_.model);
    Q_EMIT objectCreated();
}

// ---- program settings and closing ----

bool StationSession::write_program_settings() {
    // The archive chart, archive manager and current graph keep what the file said, or what the
    // windows have recorded since.
    ProgramSettings s = st_.settings;
    s.objfile = st_.objfile;
    s.tipfile = st_.tipfile;
    Status r = write_settings(st_.in_start_dir(kSettingsFileName), s);
    if (!r) message(r.error());
    return r.ok();
}

void StationSession::close() {
    write_program_settings();
    recorder_->stop();
    recorder_->wrtekgr();
}

}  // namespace kalvor::ui
