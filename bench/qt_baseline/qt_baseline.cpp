// SPDX-License-Identifier: GPL-3.0-or-later
// The smallest Qt Widgets program that shows one window. Like the station under
// --startup-mark, it prints "first window <ns>" (CLOCK_REALTIME) to stderr when its window has
// been painted for the first time, and then quits. With --label the window shows one line of
// text, as the smallest window that shows a reading must: that starts the font system, which a
// bare window never needs before its first paint.
#include <time.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {
class Window : public QWidget {
  protected:
    void paintEvent(QPaintEvent* e) override {
        QWidget::paintEvent(e);
        if (marked_) return;
        marked_ = true;
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        std::fprintf(stderr, "qt_baseline: first window %lld\n",
                     static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
        std::fflush(stderr);
        QTimer::singleShot(0, qApp, &QApplication::quit);
    }

  private:
    bool marked_ = false;
};
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window w;
    w.resize(145, 201);
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--label"))
        (new QLabel(QStringLiteral("pH      7.00"), &w))->move(10, 10);
    w.setWindowTitle(QStringLiteral("baseline"));
    w.show();
    return app.exec();
}
