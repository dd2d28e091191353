// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The modem window "Работа с модемом": the dialogue with the modem while the station dials or
// hangs up, with the two ways out of a wait that has no time-out: dial again, or hang up.
// Always on top, so the main window never covers it.
#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace kalvor::ui {

class ModemWindow : public QWidget {
    Q_OBJECT
  public:
    ModemWindow();
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* BitBtn1 = nullptr;  // "Повторить набор"
    QPushButton* BitBtn2 = nullptr;  // "Положить трубку"

  public Q_SLOTS:
    void log(const QString& line);

  Q_SIGNALS:
    void redialRequested();
    void hangUpRequested();
};

}  // namespace kalvor::ui
