/*
 * Builds the station's process-wide state. It uses the prompts and clock from the options, or its
 * own dialogs and the system clock when none are given, and records the working folder. It then
 * loads the installation settings from the candidate files, applies the --port overrides, and
 * decides the service mode from the settings and the arguments.
 */
#include "ui/station.h"

#include <QCoreApplication>
#include <QDir>

#include "ui/prompts.h"

namespace kalvor::ui {

Station::Station(StationOptions o) : opt_(std::move(o)) {
    if (opt_.prompts) {
        prompts_ = opt_.prompts;
    } else {
        own_prompts_ = std::make_unique<QtPrompts>();
        prompts_ = own_prompts_.get();
    }
    clock_ = opt_.clock ? opt_.clock : &system_clock();
    start_dir = QDir::currentPath().toStdString();

    // start_dir must already be set here, because in_start_dir builds the first default candidate
    // from it.
    std::vector<std::string> files = opt_.install_files;
    if (files.empty())
        files = {
            in_start_dir(kInstallFileName),
            QDir(QCoreApplication::applicationDirPath()).filePath(kInstallFileName).toStdString()};
    install = load_install_settings(files, &install_warnings);
    // A malformed override only adds a warning; the remaining overrides still apply and start-up
    // carries on.
    for (const auto& p : opt_.ports)
        if (!apply_port_override(install, p))
            install_warnings.push_back("--port ждёт COMn=ПУТЬ (n от 1 до 9), а не " + p);
    service_mode = is_service_mode(install, opt_.args);
}

Station::~Station() = default;

std::string Station::in_start_dir(const std::string& name) const {
    return QDir(QString::fromStdString(start_dir))
        .filePath(QString::fromStdString(name))
        .toStdString();
}

}  // namespace kalvor::ui
