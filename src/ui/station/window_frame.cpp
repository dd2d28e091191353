// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/station/window_frame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <memory>

namespace kalvor::ui {

// A widget with no native window handle has no frame to report, so zero margins are returned; the
// outer geometry then equals the client geometry.
QMargins frame_margins(const QWidget* w) {
    const QWindow* h = w->windowHandle();
    return h ? h->frameMargins() : QMargins();
}

QRect outer_geometry(const QWidget* w) {
    // For a top-level widget, pos() is already the frame's top-left corner, so only the size needs
    // to grow by the margins.
    return QRect(w->pos(), w->size().grownBy(frame_margins(w)));
}

void centre_on(QWidget* w, const QRect& area) {
    const QRect outer = outer_geometry(w);
    // The outer rectangle's centre goes to the area's centre. For example, with an area centre of
    // (960,540) and an outer size of 640x480, the window moves to (640,300).
    w->move(area.center() - QPoint(outer.width() / 2, outer.height() / 2));
}

WindowGeometry stored_geometry(const QWidget* w) {
    const QRect f = outer_geometry(w);
    auto low16 = [](int v) { return static_cast<uint16_t>(v & 0xFFFF); };
    // Each number keeps only its low 16 bits, so an off-screen x of -8 is stored as 65528. The
    // field order is x, y, height, width.
    return {low16(f.x()), low16(f.y()), low16(f.height()), low16(f.width())};
}

bool fit_on_screen(QWidget* w) {
    // The widget's own screen is used, else the primary screen; with no screen at all, nothing
    // changes and false is returned.
    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen) return false;
    const QRect area = screen->availableGeometry();
    const QMargins f = frame_margins(w);
    const int max_w = area.width() - f.left() - f.right();
    const int max_h = area.height() - f.top() - f.bottom();
    const bool smaller = w->width() > max_w || w->height() > max_h;
    // The window is only ever shrunk, each side to the area minus the frame, and it is never
    // enlarged.
    if (smaller) w->resize(std::min(w->width(), max_w), std::min(w->height(), max_h));
    const QRect outer = outer_geometry(w);
    QPoint at = outer.topLeft();
    at.setX(
        std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())));
    at.setY(
        std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height())));
    if (at != outer.topLeft()) w->move(at);
    return smaller;
}

void set_outer_size(QWidget* w, int width, int height) {
    const QMargins f = frame_margins(w);
    w->resize(width - f.left() - f.right(), height - f.top() - f.bottom());
}

void when_frame_known(QWidget* w, std::function<void()> f) {
    if (!frame_margins(w).isNull()) {
        f();
        return;
    }
    // The window manager reparents the window some milliseconds after it is mapped; look for
    // the frame for a few seconds, then give up (no window manager).
    auto* t = new QTimer(w);
    // The timer polls every 10 ms and is a child of w, so it is deleted along with w.
    t->setInterval(10);
    auto tries = std::make_shared<int>(0);
    QObject::connect(t, &QTimer::timeout, w, [w, t, tries, f = std::move(f)] {
        const bool known = !frame_margins(w).isNull();
        if (known) f();
        // The timer stops after f has run, or after 300 empty polls (about 3 s) without calling f.
        // The tries counter is shared so every call of the lambda sees the same count.
        if (known || ++*tries > 300) t->deleteLater();
        if (known || *tries > 300) t->stop();
    });
    t->start();
}

}  // namespace kalvor::ui
