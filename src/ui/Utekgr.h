#pragma once
// The current graph (TFormTGR): a live chart of all polled values, saved periodically to
// "Текущий график.txt". Created in its place in the start-up order. The operations the main
// window calls are here with their final names; the chart, its table and its file are not
// kept yet, so each of them does nothing.
#include <QWidget>

namespace kalvor::ui {

class Station;

class TFormTGR : public QWidget {
    Q_OBJECT
  public:
    explicit TFormTGR(Station& st);

    // Start-up step: time axis from the start time, read back the file, next autosave time.
    void startup();
    // The object was read: refill the six signal selectors from the polled slots.
    void refill_signal_choices();
    // One tick of the current-graph timer: autosave check and one sample.
    void Timer3Timer();
    // Closing the station: write "Текущий график.txt".
    void wrtekgr();

  private:
    [[maybe_unused]] Station& st_;
};

}  // namespace kalvor::ui
