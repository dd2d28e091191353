#pragma once
// The archive manager: receives, lists, saves and erases the instruments' archives. Created in its
// place in the start-up order; its controls come with the window's own work.
#include "ui/station/unbuilt_window.h"

namespace kalvor::ui {

class ArchiveManager : public UnbuiltWindow {
    Q_OBJECT
  public:
    explicit ArchiveManager(Station& st)
        : UnbuiltWindow(st, QStringLiteral("Formarh"), QStringLiteral("Архив"),
                        QStringLiteral("Архив")) {}
};

}  // namespace kalvor::ui
