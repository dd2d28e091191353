#pragma once
// A window of the station that is created in its place in the start-up order but whose
// controls and commands are not built yet. Opened for an instrument, it remembers the slot and
// tells the operator that the window is not available in this version.
#include <QString>
#include <QWidget>

namespace kalvor::ui {

class Station;

class UnbuiltWindow : public QWidget {
    Q_OBJECT
  public:
    // `name` is the object name of the form, `title` its caption, `what` the name the
    // operator is told is not available.
    UnbuiltWindow(Station& st, const QString& name, const QString& title, const QString& what);
    int slot = 0;  // the instrument it was last opened for

  public Q_SLOTS:
    void openFor(int slot);

  protected:
    Station& st_;

  private:
    QString what_;
};

}  // namespace kalvor::ui
