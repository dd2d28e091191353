#pragma once
// The modem window (TFormmodem): the dialogue with the modem while the station dials or hangs
// up. Shows the texts exchanged; the redial and hang-up buttons come with the modem work.
#include <QWidget>

class QPlainTextEdit;

namespace kalvor::ui {

class Station;

class TFormmodem : public QWidget {
    Q_OBJECT
  public:
    explicit TFormmodem(Station& st);

    void log(const QString& line);
    QPlainTextEdit* Memo1 = nullptr;

  private:
    [[maybe_unused]] Station& st_;
};

}  // namespace kalvor::ui
