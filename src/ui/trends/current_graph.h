#pragma once
// The current graph: a live chart of all polled values, saved periodically to
// "Текущий график.txt". Created in its place in the start-up order. The operations the station
// calls are here with their final names; the chart, its table and its file are not kept yet,
// so each of them does nothing.
#include "ui/station/unbuilt_window.h"

namespace kalvor::ui {

class CurrentGraph : public UnbuiltWindow {
    Q_OBJECT
  public:
    explicit CurrentGraph(Station& st)
        : UnbuiltWindow(st, QStringLiteral("FormTGR"), QStringLiteral("Текущий график"),
                        QStringLiteral("Текущий график")) {}

  public Q_SLOTS:
    // Start-up step: time axis from the start time, read back the file, next autosave time.
    void startup() {}
    // The object was read: refill the six signal selectors from the polled slots.
    void refill_signal_choices() {}
    // Closing the station: write "Текущий график.txt".
    void wrtekgr() {}
};

}  // namespace kalvor::ui
