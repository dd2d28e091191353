#include "ui/station/window_frame.h"

#include <QWidget>
#include <QWindow>

namespace kalvor::ui {

QMargins frame_margins(const QWidget* w) {
    const QWindow* h = w->windowHandle();
    return h ? h->frameMargins() : QMargins();
}

QRect outer_geometry(const QWidget* w) {
    return QRect(w->pos(), w->size().grownBy(frame_margins(w)));
}

void set_outer_size(QWidget* w, int width, int height) {
    const QMargins f = frame_margins(w);
    w->resize(width - f.left() - f.right(), height - f.top() - f.bottom());
}

}  // namespace kalvor::ui
