// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/station/status_line.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "ui/station/controller.h"

namespace kalvor::ui {

// What an operator's action came to (connecting, an acknowledgement, an archive's end, a lost
// line) is an outcome; everything else the line says (requests under way, answers, noise) is
// routine.
bool is_routine(const EngineEvent& e) {
    return !(
        std::holds_alternative<ev::Connecting>(e) || std::holds_alternative<ev::Disconnecting>(e) ||
        std::holds_alternative<ev::ConnectionChanged>(e) ||
        std::holds_alternative<ev::Acknowledged>(e) ||
        std::holds_alternative<ev::CommandGaveUp>(e) ||
        std::holds_alternative<ev::SettingsReceived>(e) ||
        std::holds_alternative<ev::ParamsReceived>(e) ||
        std::holds_alternative<ev::ClockReceived>(e) ||
        std::holds_alternative<ev::CodeReceived>(e) ||
        std::holds_alternative<ev::ArchiveFinished>(e) ||
        std::holds_alternative<ev::ArchiveAbsent>(e) ||
        std::holds_alternative<ev::ArchiveEmpty>(e) ||
        std::holds_alternative<ev::ArchiveStopped>(e) || std::holds_alternative<ev::PortLost>(e) ||
        std::holds_alternative<ev::LineDown>(e) || std::holds_alternative<ev::DialFailed>(e) ||
        std::holds_alternative<ev::FileError>(e) || std::holds_alternative<ev::DetectFound>(e));
}

StatusLine::StatusLine(QLabel* label, StationController& c, QWidget* owner)
    : QObject(owner), label_(label), owner_(owner) {
    label_->setToolTip(QStringLiteral("Нажмите, чтобы увидеть последние сообщения"));
    label_->setCursor(Qt::PointingHandCursor);
    label_->installEventFilter(this);
    // The core tells a status text first and then the event it came from, in one call.
    connect(&c, &StationController::statusChanged, this, &StatusLine::on_status);
    connect(&c, &StationController::engineEvent, this, &StatusLine::on_event);
    qApp->installEventFilter(this);
    // A menu command is the operator acting too (also when it comes from a shortcut).
    for (QAction* a : owner->findChildren<QAction*>())
        connect(a, &QAction::triggered, this, [this] {
            held_.clear();
            latest_open_ = false;
        });
}

StatusLine::~StatusLine() {
    if (qApp) qApp->removeEventFilter(this);
}

void StatusLine::on_status(const QString& text) {
    // Taken as an outcome until its event, if one follows at once, says it is routine.
    before_ = held_;
    latest_ = text;
    latest_open_ = true;
    held_ = text;
    label_->setText(text);
    if (!text.isEmpty()) {
        log_.emplace_back(QDateTime::currentDateTime(), text);
        while (log_.size() > kLogSize) log_.pop_front();
        refill_log();
    }
}

void StatusLine::on_event(const EngineEvent& e) {
    if (!latest_open_) return;
    // Only the event whose own text was the latest one tells what that text was.
    const OperatorText said = operator_text(e);
    if (!said.status) return;
    latest_open_ = false;
    // "Выполняется соединение" replaces what was held (the operator asked for it), but it is
    // progress, not an outcome: the line's first news once connected takes its place.
    if (std::holds_alternative<ev::Connecting>(e)) {
        held_.clear();
        return;
    }
    if (!is_routine(e) || QString::fromStdString(*said.status) != latest_) return;
    // Routine news: not an outcome, not logged, and not shown over a held outcome.
    if (!latest_.isEmpty() && !log_.empty() && log_.back().second == latest_) {
        log_.pop_back();
        refill_log();
    }
    held_ = before_;
    if (!held_.isEmpty()) label_->setText(held_);
}

bool StatusLine::eventFilter(QObject* o, QEvent* e) {
    const bool press = e->type() == QEvent::MouseButtonPress || e->type() == QEvent::KeyPress;
    if (press && o == label_ && e->type() == QEvent::MouseButtonPress) {
        showLog();
        return true;
    }
    // The operator acts: the outcome has been seen, routine news may follow it.
    if (press && o->isWidgetType()) {
        held_.clear();
        latest_open_ = false;
    }
    return QObject::eventFilter(o, e);
}

QStringList StatusLine::log() const {
    QStringList out;
    for (const auto& [when, text] : log_)
        out << when.toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("  ") + text;
    return out;
}

void StatusLine::refill_log() {
    if (!log_list_) return;
    log_list_->clear();
    log_list_->addItems(log());
    log_list_->scrollToBottom();
}

void StatusLine::showLog() {
    if (!log_window_) {
        log_window_ = new QDialog(owner_);
        log_window_->setObjectName(QStringLiteral("StatusLog"));
        log_window_->setWindowTitle(QStringLiteral("Последние сообщения"));
        auto* lay = new QVBoxLayout(log_window_);
        log_list_ = new QListWidget(log_window_);
        log_list_->setObjectName(QStringLiteral("StatusLogList"));
        lay->addWidget(log_list_);
        log_window_->resize(560, 320);
    }
    refill_log();
    log_window_->show();
    log_window_->raise();
    log_window_->activateWindow();
}

}  // namespace kalvor::ui
