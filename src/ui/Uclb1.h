#pragma once
// Calibration table 1 (TFormclb1) of one instrument. Created in its place in the start-up order;
// it remembers the slot a panel opened it for.
#include <QWidget>

namespace kalvor::ui {

class Station;

class TFormclb1 : public QWidget {
    Q_OBJECT
  public:
    explicit TFormclb1(Station& st);
    int slot = 0;  // the instrument it was opened for

  private:
    [[maybe_unused]] Station& st_;
};

}  // namespace kalvor::ui
