// kalvorctl: the station's headless front end.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace {

void usage() {
    std::cerr << "Использование: kalvorctl КОМАНДА [ПАРАМЕТРЫ]\n"
                 "  types FILE                         типы устройств в JSON\n"
                 "  object FILE --types FILE           объект в JSON\n"
                 "  settings FILE                      настройки программы в JSON\n"
                 "  resave types FILE [--out FILE]\n"
                 "  resave object FILE --types FILE [--out FILE]\n"
                 "  resave settings FILE [--out FILE]  прочитать и записать файл заново\n"
                 "  demo-files DIR                     создать демонстрационные файлы\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        usage();
        return args.empty() ? 2 : 0;
    }
    kalvor::cli::Args a = kalvor::cli::parse_args(args);
    if (!a.error.empty()) {
        std::cerr << "kalvorctl: " << a.error << "\n";
        return 2;
    }
    int rc = kalvor::cli::run(a);
    if (rc == 2) usage();
    return rc;
}
