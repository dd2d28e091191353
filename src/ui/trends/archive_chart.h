#pragma once
// The archive chart: a saved archive drawn on two value axes, and printed. Created in its place in
// the start-up order; its controls come with the window's own work.
#include "ui/station/unbuilt_window.h"

namespace kalvor::ui {

class ArchiveChart : public UnbuiltWindow {
    Q_OBJECT
  public:
    explicit ArchiveChart(Station& st)
        : UnbuiltWindow(st, QStringLiteral("FormARHGR"), QStringLiteral("График архива"),
                        QStringLiteral("График архива")) {}
};

}  // namespace kalvor::ui
