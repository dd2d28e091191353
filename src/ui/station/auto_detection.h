// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station core's auto-detection run for the object window: the window starts it from the
// selected row and shows what it is told; the line is the controller, whose engine events
// reach the run here.
#include <QObject>
#include <QString>

#include "station/detect_session.h"

namespace kalvor::ui {

class Station;
class StationController;

class AutoDetection : public QObject, station::DetectLine, station::DetectListener {
    Q_OBJECT
  public:
    AutoDetection(Station& st, StationController& c, QObject* parent = nullptr);
    ~AutoDetection() override;

    void start(int row) { run_.start(row); }
    void stop() { run_.stop(); }
    bool running() const { return run_.running(); }

  Q_SIGNALS:
    // The panels of slots first..15 went to their starting places, hidden.
    void placed(int first);
    // The composition rows of the run changed.
    void merged(const QList<int>& rows);
    void reading(const QString& text);
    void finished(const QString& text);

  private:
    bool connected() const override;
    void restart_port() override;
    void set_composition_row(int row) override;
    void post(int slot, uint8_t command) override;
    void detect_placed(int first) override;
    void detect_merged(const std::vector<DetectRow>& rows) override;
    void detect_reading(int slot, const std::string& text) override;
    void detect_finished(const std::vector<DetectRow>& rows, const std::string& text) override;

    StationController& c_;
    station::DetectSession run_;
};

}  // namespace kalvor::ui
