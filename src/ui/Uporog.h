#pragma once
// The visualisation thresholds window (TFormporog) of one instrument. Created in its place in the
// start-up order; it remembers the slot a panel opened it for.
#include <QWidget>

namespace kalvor::ui {

class Station;

class TFormporog : public QWidget {
    Q_OBJECT
  public:
    explicit TFormporog(Station& st);
    int slot = 0;  // the instrument it was opened for

  private:
    [[maybe_unused]] Station& st_;
};

}  // namespace kalvor::ui
