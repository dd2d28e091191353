// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station's set-up: makes the controller and the windows in their start-up order (main
// window, object configuration, visualisation thresholds, archive manager, archive chart,
// current graph, sensor settings, parameters, calibration tables 1 and 2, about, modem) and is
// the one place that connects them to the controller and to each other.
#include <QTimer>
#include <memory>

#include "ui/station/station.h"

namespace kalvor::ui {

class StationController;
class StationSession;
class MainWindow;
class DevicePanel;
class ObjectWindow;
class ThresholdsWindow;
class ArchiveManager;
class ArchiveChart;
class CurrentGraph;
class SensorSettingsTable;
class ParametersTable;
class CalibrationTable;
class CalibrationTable2;
class AboutWindow;
class ModemWindow;
class LineHealthWindow;
class ModelWindow;
enum class PanelWindow;

class StationSetup {
  public:
    explicit StationSetup(Station& st);
    ~StationSetup();
    StationSetup(const StationSetup&) = delete;
    StationSetup& operator=(const StationSetup&) = delete;

    StationController& controller() { return *controller_; }
    StationSession& session() { return *session_; }
    // Opens the window whose object name is `name` for instrument `slot` (its openFor(int)
    // slot when it has one, else it is shown); false when there is no such window. The
    // model-menu windows (Form3, Form4, Form5) open as from the panel's menu, without the
    // question whether to read the instrument first.
    bool show_window(const QString& name, int slot);
    MainWindow& main() { return *main_; }
    ObjectWindow& object_window() { return *object_; }
    ThresholdsWindow& thresholds() { return *thresholds_; }
    ArchiveManager& archive_manager() { return *archive_manager_; }
    ArchiveChart& archive_chart() { return *archive_chart_; }
    CurrentGraph& current_graph() { return *current_graph_; }
    SensorSettingsTable& sensor_settings() { return *sensor_settings_; }
    ParametersTable& parameters() { return *parameters_; }
    CalibrationTable& calibration1() { return *calibration1_; }
    CalibrationTable2& calibration2() { return *calibration2_; }
    AboutWindow& about() { return *about_; }
    ModemWindow& modem() { return *modem_; }
    LineHealthWindow& line_health() { return *line_health_; }
    // The model-menu windows, made when first opened; null before.
    ModelWindow* electrode_setup() { return electrode_.get(); }
    ModelWindow* instrument_settings() { return instrument_.get(); }
    ModelWindow* ph_calibration() { return phcal_.get(); }

    // Makes the windows the operator opens later; runs once the start-up has put the first
    // panels on screen (the accessors above need it to have run).
    void create_windows();

  private:
    void wire_panel(DevicePanel* p);
    void wire_calibration();
    void wire_object_window();
    void open_panel_window(int slot, PanelWindow w, bool ask_read = true);
    // The model-menu window of `w`, made now when it was not yet.
    ModelWindow* model_window(PanelWindow w);
    void wire_archive();
    void dock_calibration2();

    Station& st_;
    std::unique_ptr<StationController> controller_;
    std::unique_ptr<StationSession> session_;
    std::unique_ptr<MainWindow> main_;
    std::unique_ptr<ObjectWindow> object_;
    std::unique_ptr<ThresholdsWindow> thresholds_;
    std::unique_ptr<LineHealthWindow> line_health_;
    std::unique_ptr<ArchiveManager> archive_manager_;
    std::unique_ptr<ArchiveChart> archive_chart_;
    std::unique_ptr<CurrentGraph> current_graph_;
    std::unique_ptr<SensorSettingsTable> sensor_settings_;
    std::unique_ptr<ParametersTable> parameters_;
    std::unique_ptr<CalibrationTable> calibration1_;
    std::unique_ptr<CalibrationTable2> calibration2_;
    std::unique_ptr<AboutWindow> about_;
    std::unique_ptr<ModemWindow> modem_;
    std::unique_ptr<ModelWindow> electrode_;
    std::unique_ptr<ModelWindow> instrument_;
    std::unique_ptr<ModelWindow> phcal_;
    QTimer dock_timer_;
    bool object_read_early_ = false;
};

}  // namespace kalvor::ui
