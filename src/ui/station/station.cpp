// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/station/station.h"

#include <QDir>

#include "ui/station/prompts.h"

namespace kalvor::ui {

Station::Station(StationOptions o)
    : files(model, QDir::currentPath().toStdString()),
      start_dir(files.start_dir()),
      objfile(files.objfile()),
      tipfile(files.tipfile()),
      opt_(std::move(o)) {
    if (opt_.prompts) {
        prompts_ = opt_.prompts;
    } else {
        own_prompts_ = std::make_unique<QtPrompts>();
        prompts_ = own_prompts_.get();
    }
    clock_ = opt_.clock ? opt_.clock : &system_clock();

    if (!opt_.installation) {
        auto in = load_installation(start_dir, opt_.ports, opt_.install_files);
        if (in) {
            opt_.installation = *in;
        } else {
            opt_.installation = Installation{};
            opt_.installation->warnings.push_back(in.error());
        }
    }
    install = opt_.installation->settings;
    install_warnings = opt_.installation->warnings;
    service_mode = is_service_mode(install, opt_.args);
}

Station::~Station() = default;

std::string Station::in_start_dir(const std::string& name) const {
    return files.in_start_dir(name);
}

}  // namespace kalvor::ui
