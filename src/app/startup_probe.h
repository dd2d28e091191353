// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Measurements and pictures of the running station, asked for on the command line: a time
// stamp when the first panel has been painted (start-up time), and a picture of the screen
// once every shown panel holds a reading.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace kalvor::ui {
class MainWindow;
class DevicePanel;
}  // namespace kalvor::ui

class StartupProbe : public QObject {
    Q_OBJECT
  public:
    explicit StartupProbe(kalvor::ui::MainWindow& main);

    // Print "kalvor: first panel <ns>" (CLOCK_REALTIME) to stderr when the first panel has
    // been painted, then close the station as the operator would.
    void mark_first_panel();
    // Save a picture of the whole screen once every shown panel holds a reading (or after a
    // further 15 s), no earlier than `after_ms` after start, then close the station.
    void screenshot_when_ready(const QString& file, int after_ms);
    // Just before the picture is taken (every shown panel holds a reading), `f` runs: it may
    // open a window to be seen in the picture.
    void before_screenshot(std::function<void()> f) { before_shot_ = std::move(f); }

  private:
    void on_panel(kalvor::ui::DevicePanel* p);
    void screenshot_tick();

    kalvor::ui::MainWindow& main_;
    QElapsedTimer since_start_;
    bool mark_ = false, marked_ = false;
    QTimer shot_timer_;
    QString shot_file_;
    int shot_after_ms_ = 0;
    qint64 shot_due_ = -1;
    int shot_shown_ = 0, shot_ready_ = 0;
    std::function<void()> before_shot_;
};
