// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/startup_run.h"

namespace kalvor::station {

StartupRun::StartupRun(ObjectFiles& files, const DeviceModel& model, StartupPrompt& prompt,
                       StartupLine& line, StartupOptions options)
    : files_(files), model_(model), prompt_(prompt), line_(line), options_(options) {}

std::string no_object_question(const std::string& start_dir) {
    return "В папке " + start_dir + " нет объекта.\nВыберите файл объекта или создайте новый.";
}

StartupEnd StartupRun::run() {
    if (ran()) return end_;
    // Device types; without any there is nothing to show.
    if (files_.read_types()) return end_ = StartupEnd::NoTypes;
    // In the user's own folder without an object: the first object chosen or created later
    // opens the line.
    if (options_.user_folder && !files_.object_file_exists()) {
        end_ = StartupEnd::NoObject;
        if (!offer_object()) return end_;
    }
    end_ = StartupEnd::NoLine;
    // The listener hears Loaded and calls object_loaded(), which starts the line.
    files_.read_back();
    if (line_started_) end_ = StartupEnd::Started;
    return end_;
}

bool StartupRun::offer_object() {
    const int choice =
        prompt_.choose(no_object_question(files_.start_dir()), {"Выбрать", "Создать"});
    if (choice == 0) {
        const std::string name = prompt_.open_object_file(files_.start_dir(), files_.objfile());
        if (!name.empty()) {
            files_.name_object_file(name);
            return true;
        }
    } else if (choice == 1) {
        end_ = StartupEnd::CreateWanted;
        return false;
    }
    line_.status("Нет объекта: «Объект» → «Выбрать»");
    return false;
}

void StartupRun::object_loaded() {
    if (line_started_ || model_.obj.kvo <= 0) return;
    line_started_ = true;
    if (!line_.port_open()) line_.open_port();
    line_.start_recording();
    // A network port still being opened is connected to once it is open.
    if (options_.connect && line_.port_open()) line_.connect_line();
}

}  // namespace kalvor::station
