// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/types_file.h"

#include "model/file_io.h"

namespace kalvor {
namespace {

// Clamps a count read from a file to what a record holds, saying so.
uint16_t clamp_count(uint16_t v, int limit, const char* what, const std::string& type,
                     std::vector<std::string>& warnings) {
    if (v <= limit) return v;
    warnings.push_back("Тип \"" + type + "\": " + what + " " + std::to_string(v) +
                       " больше допустимого " + std::to_string(limit) + "; лишние отброшены");
    return static_cast<uint16_t>(limit);
}

}  // namespace

namespace {
template <typename Texts>
void clear_all(Texts& texts) {
    for (auto& t : texts) t.clear();
}

// Empties a type record in place: every text cleared (keeping its storage), every count 0.
// Cheaper than building an empty record and assigning it, or comparing with one.
void clear_type(Ttip& t) {
    static_assert(sizeof(Ttip) == sizeof(std::string) + 5 * sizeof(uint16_t) + 6 + sizeof(t.par) +
                                      sizeof(t.sens) + sizeof(t.dis) + sizeof(t.com),
                  "a new field of Ttip must be cleared here");
    t.name.clear();
    t.nsens = t.nvis = t.npar = t.ndis = t.ncom = 0;
    for (auto& col : t.par) clear_all(col);
    for (auto& col : t.sens) clear_all(col);
    clear_all(t.dis);
    clear_all(t.com);
}
}  // namespace

TypesRead decode_types(const uint8_t* data, std::size_t size, DeviceModel& m) {
    TypesRead out;
    // Only the records a read can fill (1..kUsedTypes; nothing fills the others) are emptied,
    // in place: rebuilding the whole table each time costs far more than the read itself.
    for (int i = 1; i <= kUsedTypes; ++i) clear_type(m.types[i]);
    m.ntypes = 0;

    ByteReader r(data, size);
    uint16_t count = r.u16();
    if (r.failed()) {
        out.warnings.push_back("Файл типов устройств пуст или повреждён");
        return out;
    }
    if (count == 0) out.warnings.push_back("В файле типов устройств нет ни одного типа");
    if (count > kUsedTypes) {
        out.warnings.push_back("В файле типов устройств указано " + std::to_string(count) +
                               " типов; прочитаны первые " + std::to_string(kUsedTypes));
        count = kUsedTypes;
    }

    for (int ti = 1; ti <= count; ++ti) {
        // Read straight into the (empty) record; a type cut short is emptied again below.
        Ttip& t = m.types[ti];
        t.name = r.text();
        uint16_t s = r.u16(), p = r.u16(), d = r.u16(), v = r.u16();
        // Entries beyond a record's capacity are read (so the next field starts in the right
        // place) and dropped.
        for (int k = 1; k <= p && !r.failed(); ++k) {
            std::string name = r.text(), type = r.text(), value = r.text();
            if (k <= kParams) {
                t.par[1][k] = name;
                t.par[2][k] = type;
                t.par[3][k] = value;
            }
        }
        for (int j = 1; j <= s && !r.failed(); ++j)
            for (int c = 1; c <= kSensCols; ++c) {
                std::string cell = r.text();
                if (j <= kSensors) t.sens[c][j] = cell;
            }
        for (int k = 1; k <= d && !r.failed(); ++k) {
            std::string name = r.text();
            if (k <= kDiscretes) t.dis[k] = name;
        }
        uint16_t c = r.u16();
        for (int k = 1; k <= c && !r.failed(); ++k) {
            std::string line = r.text();
            if (k <= kComments) t.com[k] = line;
        }
        if (r.failed()) {
            clear_type(t);
            out.warnings.push_back("Файл типов устройств обрывается внутри типа " +
                                   std::to_string(ti) +
                                   "; прочитано типов: " + std::to_string(ti - 1));
            break;
        }
        t.nsens = clamp_count(s, kSensors, "число датчиков", t.name, out.warnings);
        t.npar = clamp_count(p, kParams, "число параметров", t.name, out.warnings);
        t.ndis = clamp_count(d, kDiscretes, "число дискретных сигналов", t.name, out.warnings);
        t.nvis = clamp_count(v, kVisual, "число визуализируемых сигналов", t.name, out.warnings);
        t.ncom = clamp_count(c, kComments, "число строк комментария", t.name, out.warnings);
        m.ntypes = static_cast<uint16_t>(ti);
    }
    if (!r.failed() && !r.at_end())
        out.warnings.push_back("После последнего типа в файле есть лишние данные; они пропущены");
    for (int i = 1; i <= m.ntypes; ++i) out.chooser.push_back(m.types[i].name);
    return out;
}

Bytes encode_types(const DeviceModel& m) {
    ByteWriter w;
    const int n = m.ntypes > kUsedTypes ? kUsedTypes : m.ntypes;
    w.u16(static_cast<uint16_t>(n));
    for (int ti = 1; ti <= n; ++ti) {
        const Ttip& t = m.types[ti];
        // Counts beyond a record's capacity cannot be in memory; clamp anyway so that the
        // rows written always match the counts written.
        const uint16_t s = t.nsens > kSensors ? kSensors : t.nsens;
        const uint16_t p = t.npar > kParams ? kParams : t.npar;
        const uint16_t d = t.ndis > kDiscretes ? kDiscretes : t.ndis;
        const uint16_t c = t.ncom > kComments ? kComments : t.ncom;
        w.text(t.name);
        w.u16(s);
        w.u16(p);
        w.u16(d);
        w.u16(t.nvis);
        for (int k = 1; k <= p; ++k)
            for (int col = 1; col <= 3; ++col) w.text(t.par[col][k].str());
        for (int j = 1; j <= s; ++j)
            for (int col = 1; col <= kSensCols; ++col) w.text(t.sens[col][j].str());
        for (int k = 1; k <= d; ++k) w.text(t.dis[k].str());
        w.u16(c);
        for (int k = 1; k <= c; ++k) w.text(t.com[k].str());
    }
    return w.take();
}

Result<TypesRead> rdf_tip(const std::string& path, DeviceModel& m) {
    if (!file_exists(path)) {
        for (auto& t : m.types) t = Ttip{};
        m.ntypes = 0;
        return Error{"В текущем каталоге не найден файл типов устройств " + path};
    }
    auto bytes = read_file(path);
    if (!bytes) {
        for (auto& t : m.types) t = Ttip{};
        m.ntypes = 0;
        return Error{bytes.error()};
    }
    return decode_types(bytes->data(), bytes->size(), m);
}

Status wrf_tip(const std::string& path, const DeviceModel& m) {
    return write_file_atomic(path, encode_types(m));
}

}  // namespace kalvor
