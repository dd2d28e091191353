#pragma once
// The parameters table of one instrument: every parameter of its type, read and written. Created in
// its place in the start-up order; its controls come with the window's own work.
#include "ui/station/unbuilt_window.h"

namespace kalvor::ui {

class ParametersTable : public UnbuiltWindow {
    Q_OBJECT
  public:
    explicit ParametersTable(Station& st)
        : UnbuiltWindow(st, QStringLiteral("Formparam"), QStringLiteral("Параметры"),
                        QStringLiteral("Параметры")) {}
};

}  // namespace kalvor::ui
