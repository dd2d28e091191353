// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup_probe.h"

#include <time.h>

#include <QLineEdit>
#include <QScreen>
#include <cstdio>

#include "model/device_model.h"
#include "ui/station/device_panel.h"
#include "ui/station/main_window.h"

using kalvor::ui::DevicePanel;
using kalvor::ui::MainWindow;

// The elapsed clock starts here, so `after_ms` and the further 15 s both count from the probe's
// creation; panels created later are caught through panelCreated, and the 100 ms timer only polls
// once screenshot_when_ready starts it.
StartupProbe::StartupProbe(MainWindow& main) : main_(main) {
    since_start_.start();
    connect(&main_, &MainWindow::panelCreated, this, &StartupProbe::on_panel);
    shot_timer_.setInterval(100);
    connect(&shot_timer_, &QTimer::timeout, this, &StartupProbe::screenshot_tick);
}

void StartupProbe::mark_first_panel() {
    mark_ = true;
}

void StartupProbe::on_panel(DevicePanel* p) {
    connect(p, &DevicePanel::firstPainted, this, [this] {
        // `mark_` is read at paint time, so mark_first_panel may be called after construction;
        // `marked_` keeps every later panel's first paint from printing a second stamp.
        if (!mark_ || marked_) return;
        marked_ = true;
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        std::fprintf(stderr, "kalvor: first panel %lld\n",
                     static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
        std::fflush(stderr);
        // Queued with a zero delay, so the close runs from the event loop after this paint handler
        // returns, not inside it.
        QTimer::singleShot(0, &main_, &QWidget::close);
    });
}

void StartupProbe::screenshot_when_ready(const QString& file, int after_ms) {
    shot_file_ = file;
    shot_after_ms_ = after_ms;
    shot_timer_.start();
}

void StartupProbe::screenshot_tick() {
    const qint64 t = since_start_.elapsed();
    if (t < shot_after_ms_) return;
    // First phase while `shot_due_` is negative: count the visible panels, and those whose first
    // field holds non-blank text.
    if (shot_due_ < 0) {
        shot_shown_ = shot_ready_ = 0;
        for (int s = 1; s <= kalvor::kSlots; ++s) {
            DevicePanel* p = main_.panel(s);
            if (!p || !p->isVisible()) continue;
            ++shot_shown_;
            if (!p->field(1)->text().trimmed().isEmpty()) ++shot_ready_;
        }
        // Example: with `after_ms` 2000, a panel still without a reading keeps it waiting until t
        // = 17000, after which the picture is taken anyway.
        if ((shot_shown_ == 0 || shot_ready_ < shot_shown_) && t < shot_after_ms_ + 15000) return;
        // Let the last repaints (and a window opened now) reach the screen before it is grabbed.
        shot_due_ = t + (before_shot_ ? 1000 : 300);
        // Queued so the window it opens gets the longer 1000 ms to appear.
        if (before_shot_) QTimer::singleShot(0, this, before_shot_);
        return;
    }
    if (t < shot_due_) return;
    shot_timer_.stop();
    QScreen* s = main_.screen();
    // grabWindow(0) takes the whole screen; without a screen or on a failed save only the failure
    // line is printed, and the station closes either way.
    const bool ok = s && s->grabWindow(0).save(shot_file_, "PNG");
    if (ok)
        std::fprintf(stderr,
                     "kalvor: снимок экрана сохранён в %s (панелей с показаниями: %d из %d)\n",
                     shot_file_.toLocal8Bit().constData(), shot_ready_, shot_shown_);
    else
        std::fprintf(stderr, "kalvor: не удалось сохранить снимок экрана в %s\n",
                     shot_file_.toLocal8Bit().constData());
    main_.close();
}
