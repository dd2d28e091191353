#pragma once
// Outer window geometry: what the files store and the layout rules count in, the client area
// plus the frame the window system puts around it.
#include <QMargins>
#include <QRect>

class QWidget;

namespace kalvor::ui {

// The frame around a top-level window; empty before it has a native window.
QMargins frame_margins(const QWidget* w);
// Outer position and size of a top-level window.
QRect outer_geometry(const QWidget* w);
// Resizes a top-level window so that its outer size becomes `outer`.
void set_outer_size(QWidget* w, int width, int height);

}  // namespace kalvor::ui
