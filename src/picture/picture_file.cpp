#include "picture/picture_file.h"

#include <QGuiApplication>
#include <memory>

#include "picture/demo_picture.h"

namespace kalvor::picture {

bool write_demo_picture(const std::string& path, std::string* error) {
    // The application's command line outlives it; "-platform" wins over QT_QPA_PLATFORM.
    char name[] = "kalvor-picture";
    char platform[] = "-platform";
    char offscreen[] = "offscreen";
    char* argv[] = {name, platform, offscreen, nullptr};
    int argc = 3;
    std::unique_ptr<QGuiApplication> app;
    if (!QCoreApplication::instance()) app = std::make_unique<QGuiApplication>(argc, argv);
    QString why;
    if (save_demo_picture(QString::fromStdString(path), &why)) return true;
    if (error) *error = why.toStdString();
    return false;
}

}  // namespace kalvor::picture
