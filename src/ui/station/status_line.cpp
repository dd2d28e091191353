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

StatusLine::StatusLine(QLabel* label, StationController& c, QWidget* owner)
    : QObject(owner), label_(label), owner_(owner) {
    label_->setToolTip(QStringLiteral("Нажмите, чтобы увидеть последние сообщения"));
    label_->setCursor(Qt::PointingHandCursor);
    label_->installEventFilter(this);
    connect(&c, &StationController::statusNews, this, &StatusLine::on_news);
    qApp->installEventFilter(this);
    // A menu command is the operator acting too (also when it comes from a shortcut).
    for (QAction* a : owner->findChildren<QAction*>())
        connect(a, &QAction::triggered, this, [this] { held_.clear(); });
}

StatusLine::~StatusLine() {
    if (qApp) qApp->removeEventFilter(this);
}

void StatusLine::on_news(const QString& text, News news) {
    // Routine news: not an outcome, not logged, and not shown over a held outcome.
    if (news == News::Routine) {
        label_->setText(held_.isEmpty() ? text : held_);
        return;
    }
    // Progress replaces what was held (the operator asked for it) but holds nothing: the line's
    // next news takes its place.
    held_ = news == News::Outcome ? text : QString();
    label_->setText(text);
    if (!text.isEmpty()) {
        log_.emplace_back(QDateTime::currentDateTime(), text);
        while (log_.size() > kLogSize) log_.pop_front();
        refill_log();
    }
}

bool StatusLine::eventFilter(QObject* o, QEvent* e) {
    const bool press = e->type() == QEvent::MouseButtonPress || e->type() == QEvent::KeyPress;
    if (press && o == label_ && e->type() == QEvent::MouseButtonPress) {
        showLog();
        return true;
    }
    // The operator acts: the outcome has been seen, routine news may follow it.
    if (press && o->isWidgetType()) held_.clear();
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
