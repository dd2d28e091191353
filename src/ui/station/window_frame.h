// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Outer window geometry: what the files store and the layout rules count in, the client area
// plus the frame the window system puts around it.
#include <QMargins>
#include <QRect>
#include <functional>

#include "model/settings_file.h"

class QWidget;

namespace kalvor::ui {

// The frame around a top-level window; empty before it has a native window.
QMargins frame_margins(const QWidget* w);
// Outer position and size of a top-level window.
QRect outer_geometry(const QWidget* w);
// Moves a top-level window so that its outer frame is centred on `area`.
void centre_on(QWidget* w, const QRect& area);
// The outer geometry of a top-level window as the program settings file keeps it (the low
// 16 bits of each number).
WindowGeometry stored_geometry(const QWidget* w);
// Makes a top-level window, frame included, no larger than the available area of its screen
// and moves it inside it; true when it had to be made smaller.
bool fit_on_screen(QWidget* w);
// Resizes a top-level window so that its outer size becomes `outer`.
void set_outer_size(QWidget* w, int width, int height);
// Calls `f` once, as soon as a window manager has put its frame around the shown window `w`
// (the frame is not known before the window is mapped). Without a window manager the frame
// stays empty and `f` is never called: outer and client sizes are then the same anyway.
void when_frame_known(QWidget* w, std::function<void()> f);

}  // namespace kalvor::ui
