#pragma once
// Creates the station's windows in their start-up order: main window, object configuration,
// visualisation thresholds, archive manager, archive chart, current graph, sensor settings,
// parameters, calibration tables 1 and 2, about, modem. The main window's creation reads the
// program settings; its start-up timer does the rest once the event loop runs.
#include <memory>

#include "ui/station.h"

namespace kalvor::ui {

class StationWindows {
  public:
    explicit StationWindows(Station& st);
    ~StationWindows();
    StationWindows(const StationWindows&) = delete;
    StationWindows& operator=(const StationWindows&) = delete;

    TForm1& main() { return *form1_; }

  private:
    Station& st_;
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<TFormobj> formobj_;
    std::unique_ptr<TFormporog> formporog_;
    std::unique_ptr<TFormarh> formarh_;
    std::unique_ptr<TFormARHGR> formarhgr_;
    std::unique_ptr<TFormTGR> formtgr_;
    std::unique_ptr<TFormmnast> formmnast_;
    std::unique_ptr<TFormparam> formparam_;
    std::unique_ptr<TFormclb1> formclb1_;
    std::unique_ptr<TFormclb2> formclb2_;
    std::unique_ptr<TFormoprog> formoprog_;
    std::unique_ptr<TFormmodem> formmodem_;
};

}  // namespace kalvor::ui
