#pragma once
// The archive manager (TFormarh). Created in its place in the start-up order.
#include <QWidget>

namespace kalvor::ui {

class Station;

class TFormarh : public QWidget {
    Q_OBJECT
  public:
    explicit TFormarh(Station& st);

  private:
    [[maybe_unused]] Station& st_;
};

}  // namespace kalvor::ui
