// SPDX-License-Identifier: GPL-3.0-or-later
// kalvorctl: the station's headless front end.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/help.h"
#include "cli/option_parser.h"
#include "model/runtime_folder.h"

namespace {

// Writes to stderr by default. Only an explicit --help sends the text to stdout, with exit code 0.
void usage(std::ostream& usage_out = std::cerr) {
    usage_out
        << "Использование: kalvorctl КОМАНДА [ПАРАМЕТРЫ]\n"
           "  (kalvorctl КОМАНДА --help: подробно о команде; --version: версия)\n"
           "  types FILE                         типы устройств в JSON\n"
           "  object FILE --types FILE           объект в JSON\n"
           "  settings FILE                      настройки программы в JSON\n"
           "  resave types FILE [--out FILE]\n"
           "  resave object FILE --types FILE [--out FILE]\n"
           "  resave settings FILE [--out FILE]  прочитать и записать файл заново\n"
           "  demo-files DIR                     создать демонстрационные файлы\n"
           "  simulate --object X.dt --types T.tp [--link PATH] [неисправности]\n"
           "                                     имитатор приборов на псевдотерминале\n"
           "Команды линии (все с --object X.dt --types T.tp [--port COMn=ПУТЬ]):\n"
           "  poll [--cycles N]                  опрос, по строке JSON на показание\n"
           "  read-settings N | read-params N    чтение настройки или параметров прибора N\n"
           "  write-settings N | write-params N --service КОД\n"
           "                                     запись из файла объекта в прибор\n"
           "  clock N | set-clock N --service КОД  часы прибора\n"
           "  archive (--instrument N | --all) [--new] [--no-create]\n"
           "                                     приём архивов в каталоги приборов и историю\n"
           "  history --instrument N [--from ВРЕМЯ] [--to ВРЕМЯ] [--csv ФАЙЛ.csv]\n"
           "  history --calibrations --instrument N\n"
           "                                     записи и калибровки прибора из истории\n"
           "  export-csv АРХИВ.txt --instrument N [--out ФАЙЛ.csv]\n"
           "                                     архив в CSV (UTF-8, время ISO 8601)\n"
           "  report --instrument N --from ДАТА --to ДАТА [--out F.pdf] [--printer Q]\n"
           "                                     отчёт по прибору из истории (PDF, печать)\n"
           "  detect --from СТРОКА               автоопределение, запись файла объекта\n"
           "Код выхода: 0 выполнено, 1 ошибка, 2 неверный вызов; 3 (poll, archive): работа\n"
           "  на линии выполнена, но публикация в MQTT не началась или потеряла сообщения.\n";
}

}  // namespace

int main(int argc, char** argv) {
    // The program name is dropped, so args[0] is the first word the user typed.
    std::vector<std::string> args(argv + 1, argv + argc);
    // A bare call prints the usage and exits with 2, the wrong-call code.
    if (args.empty()) {
        usage();
        return 2;
    }
    // Only the first word is checked here. A --help after a command is handled by asks_for_help
    // below.
    if (args[0] == "--help" || args[0] == "-h") {
        usage(std::cout);
        return 0;
    }
    if (args[0] == "--version") {
        std::cout << kalvor::cli::version_line() << "\n";
        return 0;
    }
    // Help is looked up before parsing, so "cmd --help" gets its help even when the rest of the
    // line would be refused. An unknown command still exits with 2.
    if (kalvor::cli::asks_for_help({args.begin() + 1, args.end()})) {
        const std::string help = kalvor::cli::command_help(args[0]);
        if (help.empty()) {
            std::cerr << "kalvorctl: неизвестная команда " << args[0] << "\n";
            usage();
            return 2;
        }
        std::cout << help;
        return 0;
    }
    kalvor::cli::Args a = kalvor::cli::parse_args(args);
    // Parse errors exit with 2 before any command runs.
    if (!a.error.empty()) {
        // The reason, then the usage of the command when it is known, else the general one.
        std::cerr << "kalvorctl: " << a.error << "\n";
        const std::string help = kalvor::cli::command_help(a.command);
        if (help.empty())
            usage();
        else
            std::cerr << help;
        return 2;
    }
    // demo-files and report draw with Qt (offscreen), which wants XDG_RUNTIME_DIR: without
    // one (su, a service) Qt would make a folder in /tmp and say so.
    if (a.command == "demo-files" || a.command == "report")
        if (auto rt = kalvor::ensure_runtime_folder(); !rt)
            std::cerr << "kalvorctl: " << rt.error() << "\n";
    int rc = kalvor::cli::run(a);
    // Any command that returns 2 also gets the general usage after its own message.
    if (rc == 2) usage();
    return rc;
}
