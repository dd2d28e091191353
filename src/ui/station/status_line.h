// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's status line as the operator reads it: an outcome ("Прибор 4: параметры
// записаны", an archive's end) stays until the operator does something or a later outcome
// replaces it; the line's routine news (the poll's "Связь есть", a request under way) does not
// push it away. Which is which the station core says with each text (News); the line only
// shows it. Every outcome goes into a log of recent ones, shown by a click on the line.
#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>

#include "ui/station/controller.h"

class QListWidget;

namespace kalvor::ui {

class StatusLine : public QObject {
    Q_OBJECT
  public:
    StatusLine(QLabel* label, StationController& c, QWidget* owner);
    ~StatusLine() override;

    // The text shown now.
    QString text() const { return label_->text(); }
    // The outcome held on the line; empty when none.
    QString held() const { return held_; }
    // The recent outcomes, the latest last, each "чч:мм:сс текст".
    QStringList log() const;
    // Opens the log window (a click on the line).
    void showLog();
    QDialog* logWindow() const { return log_window_; }

    static constexpr std::size_t kLogSize = 100;

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    void on_news(const QString& text, News news);
    void refill_log();

    QLabel* label_;
    QWidget* owner_;
    QString held_;  // the outcome kept on the line
    std::deque<std::pair<QDateTime, QString>> log_;
    QPointer<QDialog> log_window_;
    QListWidget* log_list_ = nullptr;
};

}  // namespace kalvor::ui
