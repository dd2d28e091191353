#pragma once
// The modem window: the dialogue with the modem while the station dials or hangs up. Shows the
// texts exchanged; the redial and hang-up buttons come with the modem work.
#include <QWidget>

class QPlainTextEdit;

namespace kalvor::ui {

class ModemWindow : public QWidget {
    Q_OBJECT
  public:
    ModemWindow();
    QPlainTextEdit* Memo1 = nullptr;

  public Q_SLOTS:
    void log(const QString& line);
};

}  // namespace kalvor::ui
