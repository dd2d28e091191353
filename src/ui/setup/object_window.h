#pragma once
// The object configuration window: the object's name, line, modem, composition table and
// picture. Created in its place in the start-up order; its
// controls come with the window's own work.
#include "ui/station/unbuilt_window.h"

namespace kalvor::ui {

class ObjectWindow : public UnbuiltWindow {
    Q_OBJECT
  public:
    explicit ObjectWindow(Station& st)
        : UnbuiltWindow(st, QStringLiteral("Formobj"), QStringLiteral("Конфигурация объекта"),
                        QStringLiteral("Конфигурация объекта")) {}
};

}  // namespace kalvor::ui
