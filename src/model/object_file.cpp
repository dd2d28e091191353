// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/object_file.h"

#include "model/file_io.h"

namespace kalvor {

// Ends in a separator, so that a file name appended to it names a file inside the folder.
const char* const kNewObjectDataDir = "data/pH1/";

std::string object_title(const std::string& object_name) {
    return std::string("Kalvor ") + kVersionText + " - " + object_name;
}

Result<ObjectRead> decode_object(const uint8_t* data, std::size_t size, DeviceModel& m) {
    ObjectRead out;
    ByteReader r(data, size);
    // Set before any read, so that every refusal below leaves an object of 0 devices; the rest of
    // the model is not touched until the composition has been read whole.
    m.obj.kvo = 0;

    ObjectProps p;
    p.name = r.text();
    p.com = r.u16();
    p.speed = r.u16();
    p.modem_init = r.text();
    p.phone = r.text();
    p.dial = r.u16();
    uint16_t n = r.u16();
    if (r.failed())
        return Error{"Файл конфигурации объекта повреждён: он кончается раньше списка приборов"};
    // Refused before any row is read: comp and the model's slots are one-based arrays of kSlots
    // entries that abort on a larger index, so a count of 20 must never reach the loops below.
    if (n > kSlots)
        return Error{"Файл конфигурации объекта повреждён: в нём указано " + std::to_string(n) +
                     " приборов, а допустимо не больше " + std::to_string(kSlots)};
    // COM and speed out of range only warn, and the values are still stored: COM 12 is kept as 12,
    // with the message naming COM12.
    if (p.com < 1 || p.com > 9)
        out.warnings.push_back("Номер порта COM" + std::to_string(p.com) + " вне диапазона 1..9");
    if (p.speed > 3) out.warnings.push_back("Неизвестный код скорости " + std::to_string(p.speed));

    // Rows go into this local copy first, so a file cut inside the composition returns with the
    // model's composition and slots unchanged.
    OneBased<CompRow, kSlots> comp;
    for (int s = 1; s <= n; ++s)
        for (auto& cell : comp[s].cells) cell = r.text();
    if (r.failed())
        return Error{"Файл конфигурации объекта повреждён: он обрывается внутри списка приборов"};

    p.kvo = n;
    p.podfile = r.text();
    m.obj = p;
    for (int s = 1; s <= n; ++s) {
        m.comp[s] = comp[s];
        m.slots[s].data_dir = comp[s].data_dir();
        // Only the exact text "1" means polled; "0", an empty cell or any other text gives 0.
        m.slots[s].poll = comp[s].poll() == "1" ? 1 : 0;
    }
    // A pair that cannot be read ends the loop; that slot and the ones after it keep the offsets
    // the model already held.
    for (int s = 1; s <= n; ++s) {
        // Offsets are kept as 16 bits; values from 32768 up are offsets left of or above the
        // main window's corner.
        int16_t x = static_cast<int16_t>(r.u16());
        int16_t y = static_cast<int16_t>(r.u16());
        if (r.failed()) break;
        m.slots[s].pan_x = x;
        m.slots[s].pan_y = y;
    }
    // When the file ended here, the slot-section loop below does not run, the slots keep what
    // nach_zap gave them, and slots_cut stays false.
    const bool cut_early = r.failed();
    if (cut_early)
        out.warnings.push_back(
            "Файл конфигурации объекта обрывается до настроек приборов; приняты значения по "
            "умолчанию");

    // Comes after the composition is in place and before the sections are read, so values read
    // from the file overwrite the type defaults and unread ones keep them.
    nach_zap(m, 1);

    for (int s = 1; s <= n && !r.failed(); ++s) {
        Tslot& sl = m.slots[s];
        std::string name = r.text();
        // A slot whose name cannot be read keeps all its defaults, and so do the slots after it.
        if (r.failed()) break;
        sl.name = name;
        // The slot's type decides how many sensor and parameter records its section holds, so the
        // section's length follows the types loaded now.
        const Ttip& t = m.types[findtip(m, s)];
        // Each read happens only while the file lasts; a read past the end leaves the field at
        // its type default.
        auto text = [&](auto& field) {
            std::string v = r.text();
            if (!r.failed()) field = v;
        };
        auto byte = [&](uint8_t& field) {
            uint8_t v = r.u8();
            if (!r.failed()) field = v;
        };
        auto flt = [&](float& field) {
            float v = r.f32();
            if (!r.failed()) field = v;
        };
        // Each sensor record is 16 fields followed by kCalPoints pairs of calibration texts, in
        // exactly the order encode_object writes them.
        for (int j = 1; j <= t.nsens && j <= kSensors; ++j) {
            text(sl.sname[j]);
            text(sl.ssym[j]);
            byte(sl.dec[j]);
            flt(sl.por1[j]);
            flt(sl.por2[j]);
            flt(sl.por3[j]);
            flt(sl.a0[j]);
            flt(sl.inv_a1[j]);
            flt(sl.a2x1e4[j]);
            byte(sl.flt[j]);
            text(sl.signame[j]);
            flt(sl.por_min[j]);
            flt(sl.por_max[j]);
            flt(sl.gr_min[j]);
            flt(sl.gr_max[j]);
            flt(sl.gr_del[j]);
            for (int pt = 1; pt <= kCalPoints; ++pt) {
                text(sl.clb[1][pt][j]);
                text(sl.clb[2][pt][j]);
            }
        }
        for (int k = 1; k <= t.npar && k <= kParams; ++k) text(sl.parval[k]);
    }
    // A cut inside the sections sets slots_cut; otherwise bytes left after the last section only
    // warn, since they are skipped.
    if (r.failed() && !cut_early) {
        out.slots_cut = true;
        out.warnings.push_back(
            "Файл конфигурации объекта обрывается внутри настроек приборов; недостающие "
            "значения взяты из типов");
    } else if (!r.at_end()) {
        out.warnings.push_back(
            "В конце файла конфигурации объекта лишние данные (возможно, изменились типы "
            "приборов); они пропущены");
    }
    return out;
}

// Writes the fields decode_object reads, in the same order, with each slot section sized by the
// same type lookup.
Bytes encode_object(const DeviceModel& m) {
    ByteWriter w;
    // The count is capped at kSlots so that decode_object accepts the file: a kvo of 20 writes 15
    // rows and 15 sections.
    const int n = m.obj.kvo > kSlots ? kSlots : m.obj.kvo;
    w.text(m.obj.name);
    w.u16(m.obj.com);
    w.u16(m.obj.speed);
    w.text(m.obj.modem_init);
    w.text(m.obj.phone);
    w.u16(m.obj.dial);
    w.u16(static_cast<uint16_t>(n));
    for (int s = 1; s <= n; ++s)
        for (const auto& cell : m.comp[s].cells) w.text(cell);
    w.text(m.obj.podfile);
    for (int s = 1; s <= n; ++s) {
        // Negative offsets go out as 16-bit patterns: -5 becomes 65531, which decode_object's
        // int16_t cast turns back into -5.
        w.u16(static_cast<uint16_t>(m.slots[s].pan_x));
        w.u16(static_cast<uint16_t>(m.slots[s].pan_y));
    }
    for (int s = 1; s <= n; ++s) {
        const Tslot& sl = m.slots[s];
        w.text(sl.name.str());
        const Ttip& t = m.types[findtip(m, s)];
        for (int j = 1; j <= t.nsens && j <= kSensors; ++j) {
            w.text(sl.sname[j].str());
            w.text(sl.ssym[j].str());
            w.u8(sl.dec[j]);
            w.f32(sl.por1[j]);
            w.f32(sl.por2[j]);
            w.f32(sl.por3[j]);
            w.f32(sl.a0[j]);
            w.f32(sl.inv_a1[j]);
            w.f32(sl.a2x1e4[j]);
            w.u8(sl.flt[j]);
            w.text(sl.signame[j].str());
            w.f32(sl.por_min[j]);
            w.f32(sl.por_max[j]);
            w.f32(sl.gr_min[j]);
            w.f32(sl.gr_max[j]);
            w.f32(sl.gr_del[j]);
            for (int pt = 1; pt <= kCalPoints; ++pt) {
                w.text(sl.clb[1][pt][j].str());
                w.text(sl.clb[2][pt][j].str());
            }
        }
        for (int k = 1; k <= t.npar && k <= kParams; ++k) w.text(sl.parval[k].str());
    }
    return w.take();
}

Result<ObjectRead> rdf_cfg(const std::string& path, DeviceModel& m) {
    // Cleared before the existence check, so a missing or unreadable file also leaves 0 devices.
    m.obj.kvo = 0;
    if (!file_exists(path))
        return Error{"В текущем каталоге не найден файл конфигурации объекта " + path +
                     "  Создайте его с помощью: ОБЪЕКТ\\СОЗДАТЬ."};
    auto bytes = read_file(path);
    if (!bytes) return Error{bytes.error()};
    auto res = decode_object(bytes->data(), bytes->size(), m);
    // A decode refusal gets the path appended; a read error is passed on unchanged.
    if (!res) return Error{res.error() + " (" + path + ")"};
    return res;
}

Status wrf_cfg(const std::string& path, const DeviceModel& m) {
    return write_file_atomic(path, encode_object(m));
}

void new_object(DeviceModel& m) {
    // Resetting the whole record first leaves the modem init, phone and picture name at their
    // defaults.
    m.obj = ObjectProps{};
    m.obj.name = "NONAME";
    m.obj.com = 1;
    m.obj.speed = 2;
    m.obj.dial = 0;
    m.obj.kvo = 1;
    m.comp[1].cells[0] = "1";
    m.comp[1].cells[1] = "pH-МЕТР PM-330";
    m.comp[1].cells[2] = "PM-330";
    m.comp[1].cells[3] = "1";
    m.comp[1].cells[4] = kNewObjectDataDir;
    // Runs after row 1 is filled, so slot 1's defaults follow the type that row names.
    nach_zap(m, 1);
    // All 15 slots get offsets, not only slot 1, by the detect_offsets formula: slot 1 at (20,
    // 60), slot 15 at (160, 200).
    for (int s = 1; s <= kSlots; ++s) {
        m.slots[s].pan_x = 10 * s + 10;
        m.slots[s].pan_y = 10 * s + 50;
    }
}

}  // namespace kalvor
