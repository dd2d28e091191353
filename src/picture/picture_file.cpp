// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/picture_file.h"

#include <QGuiApplication>
#include <cstdio>
#include <memory>

#include "picture/demo_picture.h"

namespace kalvor::picture {

namespace {

// The temporary application's own start-up notes ("XDG_RUNTIME_DIR not set" and the like) are
// no business of a kalvorctl user; whether the picture was written is told by the result.
void quiet(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
}

}  // namespace

bool write_demo_picture(const std::string& path, std::string* error) {
    // The application's command line outlives it; "-platform" wins over QT_QPA_PLATFORM.
    char name[] = "kalvor-picture";
    char platform[] = "-platform";
    char offscreen[] = "offscreen";
    char* argv[] = {name, platform, offscreen, nullptr};
    int argc = 3;
    std::unique_ptr<QGuiApplication> app;
    QtMessageHandler previous = nullptr;
    if (!QCoreApplication::instance()) {
        previous = qInstallMessageHandler(quiet);
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    QString why;
    const bool ok = save_demo_picture(QString::fromStdString(path), &why);
    if (app) {
        app.reset();
        qInstallMessageHandler(previous);
    }
    if (!ok && error) *error = why.toStdString();
    return ok;
}

}  // namespace kalvor::picture
