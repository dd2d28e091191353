#pragma once
// Calibration table 2 (TFormclb2), docked to the right of table 1 while both are shown. Created
// in its place in the start-up order.
#include <QWidget>

namespace kalvor::ui {

class Station;

class TFormclb2 : public QWidget {
    Q_OBJECT
  public:
    explicit TFormclb2(Station& st);

  private:
    [[maybe_unused]] Station& st_;
};

}  // namespace kalvor::ui
