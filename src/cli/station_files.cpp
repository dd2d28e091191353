#include "cli/station_files.h"

#include <limits.h>
#include <unistd.h>

#include <iostream>

#include "model/object_file.h"
#include "model/types_file.h"

namespace kalvor::cli {

namespace {
std::string program_dir() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<std::size_t>(n));
    auto slash = p.find_last_of('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}
}  // namespace

int load_station(const Args& a, Station& st) {
    char cwd[PATH_MAX];
    st.start_dir = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
    std::vector<std::string> warnings;
    st.install = load_install_settings(
        {st.start_dir + "/" + kInstallFileName, program_dir() + "/" + kInstallFileName}, &warnings);
    for (const auto& w : warnings) std::cerr << "kalvorctl: " << w << "\n";
    for (const auto& p : a.ports)
        if (!apply_port_override(st.install, p)) {
            std::cerr << "kalvorctl: --port ждёт COMn=ПУТЬ (n от 1 до 9), а не " << p << "\n";
            return 2;
        }
    const std::string types = a.opt("--types"), object = a.opt("--object");
    if (types.empty() || object.empty()) {
        std::cerr << "kalvorctl: нужны --object ФАЙЛ.dt и --types ФАЙЛ.tp\n";
        return 2;
    }
    auto tr = rdf_tip(types, st.model);
    if (!tr) {
        std::cerr << "kalvorctl: " << tr.error() << "\n";
        return 1;
    }
    for (const auto& w : tr->warnings) std::cerr << "kalvorctl: " << types << ": " << w << "\n";
    if (st.model.ntypes == 0) {
        std::cerr << "kalvorctl: в файле " << types << " нет типов устройств\n";
        return 1;
    }
    auto orr = rdf_cfg(object, st.model, nullptr, false);
    if (!orr) {
        std::cerr << "kalvorctl: " << orr.error() << "\n";
        return 1;
    }
    for (const auto& w : orr->warnings) std::cerr << "kalvorctl: " << object << ": " << w << "\n";
    if (st.model.obj.kvo == 0) {
        std::cerr << "kalvorctl: в объекте нет приборов\n";
        return 1;
    }
    return 0;
}

Result<std::unique_ptr<SerialPort>> open_station_port(const Station& st) {
    const int com = st.model.obj.com;
    const std::string dev = st.install.port_device(com);
    if (dev.empty())
        return Error{"Порт COM" + std::to_string(com) + " занят или не существует"};
    return open_serial_port(com, dev, st.model.obj.speed);
}

}  // namespace kalvor::cli
