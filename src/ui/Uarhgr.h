#pragma once
// The archive chart (TFormARHGR). Created in its place in the start-up order.
#include <QWidget>

namespace kalvor::ui {

class Station;

class TFormARHGR : public QWidget {
    Q_OBJECT
  public:
    explicit TFormARHGR(Station& st);

  private:
    [[maybe_unused]] Station& st_;
};

}  // namespace kalvor::ui
