#pragma once
// The object configuration window (TFormobj): the object's name, line, modem, composition table
// and picture. The window is created in its place in the start-up order; its controls and
// commands come with the object editor.
#include <QWidget>

namespace kalvor::ui {

class Station;

class TFormobj : public QWidget {
    Q_OBJECT
  public:
    explicit TFormobj(Station& st);

  private:
    [[maybe_unused]] Station& st_;
};

}  // namespace kalvor::ui
