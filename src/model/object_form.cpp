// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/object_form.h"

#include "model/codec.h"

namespace kalvor {

// Index 0 is empty because column 0 holds row numbers; cell_error is only called with columns
// 1..4.
const char* const kCompHeaders[5] = {"", "Имя", "Тип", "Опрос", "Каталог для данных"};

namespace {

// Column and row are -1 because the error belongs to a named control, not to a grid cell.
FormError field_error(const char* field, const std::string& label, const std::string& why) {
    return {0, field, -1, -1, "Ошибка ввода: «" + label + "»: " + why};
}

// For column 2, row 3 the message reads "Ошибка ввода: строка 3, «Тип»: " followed by the reason.
FormError cell_error(int col, int row, const std::string& why) {
    return {
        1, "StringGrid1", col, row,
        "Ошибка ввода: строка " + std::to_string(row) + ", «" + kCompHeaders[col] + "»: " + why};
}

std::string longer_than(std::size_t width) {
    return "длиннее " + std::to_string(width) + " знаков";
}

}  // namespace

ObjectForm blank_object_form() {
    ObjectForm f;
    for (int c = 0; c < 5; ++c) f.comp.at(c, 0) = kCompHeaders[c];
    for (int r = 1; r <= kSlots; ++r) f.comp.at(0, r) = std::to_string(r);
    return f;
}

ObjectForm object_form(const DeviceModel& m, const ObjectForm& keep) {
    ObjectForm f = keep;
    // A kept form is reused only if its grid is 5 by 16; rows above the object's count keep the
    // texts already there, and number cells take the file's texts, which may differ from the row
    // numbers.
    if (f.comp.cols() != 5 || f.comp.rows() != kSlots + 1) f = blank_object_form();
    f.name = m.obj.name;
    f.com = m.obj.com;
    f.speed = m.obj.speed;
    f.modem_init = m.obj.modem_init;
    f.phone = m.obj.phone;
    f.dial = m.obj.dial;
    f.kvo = m.obj.kvo;
    f.podfile = m.obj.podfile;
    for (int r = 1; r <= m.obj.kvo && r <= kSlots; ++r)
        for (int c = 0; c < 5; ++c) f.comp.at(c, r) = m.comp[r].cells[c];
    return f;
}

namespace {

// Checks the entries `edited` says the operator changed.
template <typename Edited>
std::optional<FormError> check_entries(const ObjectForm& f, const DeviceModel& m, Edited edited) {
    // Checks run in the order errors are reported: COM, speed, dial, count, modem, phone, then
    // rows top to bottom and columns 1..4; only the first failure is returned.
    if (edited("com") && (f.com < 1 || f.com > 9))
        return field_error("SpinEdit1", "COM", "номер порта от 1 до 9");
    if (edited("speed") && (f.speed < 0 || f.speed > 3))
        return field_error("ComboBod", "Бод", "скорость 4800, 9600, 19200 или 115200");
    if (edited("dial") && (f.dial < 0 || f.dial > 1))
        return field_error("ComboNum", "Набор номера", "Pulse или Tone");
    // The count is checked whether or not it was edited, because it bounds the row loop below and
    // the grid has no rows past 15.
    if (f.kvo < 0 || f.kvo > kSlots) return field_error("Spinkvo", "К-во устройств", "от 0 до 15");
    // Widths count UTF-8 characters, so a Cyrillic letter counts once, not as two bytes.
    if (edited("modem_init") && utf8_length(f.modem_init) > kModemInitWidth)
        return field_error("Editinimod", "Иниц.модем", longer_than(kModemInitWidth));
    if (edited("phone") && utf8_length(f.phone) > kPhoneWidth)
        return field_error("Edittlf", "Номер телефона", longer_than(kPhoneWidth));
    // A null field name asks whether grid cell (c, r) was edited.
    auto cell = [&](int c, int r) { return edited(nullptr, c, r); };
    for (int r = 1; r <= f.kvo; ++r) {
        if (cell(1, r) && utf8_length(f.comp.at(1, r)) > 14)
            return cell_error(1, r, longer_than(14));
        if (cell(2, r)) {
            bool known = false;
            // Only the first ntypes loaded types count, at most kUsedTypes, and a name must match
            // the cell exactly.
            for (int t = 1; t <= m.ntypes && t <= kUsedTypes; ++t)
                known = known || m.types[t].name == f.comp.at(2, r);
            if (!known) return cell_error(2, r, "нет такого типа устройства");
        }
        const std::string& poll = f.comp.at(3, r);
        if (cell(3, r) && poll != "0" && poll != "1")
            return cell_error(3, r, "1 (опрашивать) или 0");
        if (cell(4, r) && utf8_length(f.comp.at(4, r)) > 40)
            return cell_error(4, r, longer_than(40));
    }
    return std::nullopt;
}

}  // namespace

std::optional<FormError> check_object_form(const ObjectForm& f, const DeviceModel& m) {
    // Every entry counts as edited, so the whole form is checked.
    return check_entries(f, m, [](const char*, int = 0, int = 0) { return true; });
}

std::optional<FormError> check_object_edits(const ObjectForm& f, const ObjectForm& loaded,
                                            const DeviceModel& m) {
    return check_entries(f, m, [&](const char* field, int c = 0, int r = 0) {
        // Rows beyond the loaded count count as edited: with 2 rows loaded and the count raised to
        // 4, every cell of rows 3 and 4 is checked.
        if (!field) return r > loaded.kvo || f.comp.at(c, r) != loaded.comp.at(c, r);
        const std::string_view n = field;
        if (n == "com") return f.com != loaded.com;
        if (n == "speed") return f.speed != loaded.speed;
        if (n == "dial") return f.dial != loaded.dial;
        if (n == "modem_init") return f.modem_init != loaded.modem_init;
        // Any other name falls to the phone comparison; check_entries asks for phone last among
        // the named fields.
        return f.phone != loaded.phone;
    });
}

std::vector<std::string> unkept_entries(const ObjectForm& loaded, const ObjectForm& shown) {
    std::vector<std::string> names;
    // Numbers are named with the value the file held (COM 12 shown as 9 gives "COM 12"); texts are
    // named by their label only.
    auto number = [&](const char* label, int was, int now) {
        if (was != now) names.push_back(std::string(label) + " " + std::to_string(was));
    };
    number("COM", loaded.com, shown.com);
    number("«Бод»: пункт", loaded.speed, shown.speed);
    number("«Набор номера»: пункт", loaded.dial, shown.dial);
    auto text = [&](const char* label, const std::string& was, const std::string& now) {
        if (was != now) names.push_back(std::string("«") + label + "»");
    };
    text("Название объекта", loaded.name, shown.name);
    text("Иниц.модем", loaded.modem_init, shown.modem_init);
    text("Номер телефона", loaded.phone, shown.phone);
    text("Подложка", loaded.podfile, shown.podfile);
    // Only rows the file held are compared, with column 0 labelled "№".
    for (int r = 1; r <= loaded.kvo && r <= kSlots; ++r)
        for (int c = 0; c < 5; ++c)
            if (loaded.comp.at(c, r) != shown.comp.at(c, r))
                names.push_back("строка " + std::to_string(r) + ", «" +
                                (c == 0 ? std::string("№") : std::string(kCompHeaders[c])) + "»");
    return names;
}

std::string unkept_text(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    std::string t = "Не сохранится как в файле объекта (окно не может это показать): ";
    for (std::size_t i = 0; i < names.size(); ++i) t += (i ? "; " : "") + names[i];
    return t;
}

void store_object_form(const ObjectForm& f, DeviceModel& m) {
    m.obj.name = f.name;
    m.obj.com = static_cast<uint16_t>(f.com);
    m.obj.speed = static_cast<uint16_t>(f.speed);
    m.obj.modem_init = f.modem_init;
    m.obj.phone = f.phone;
    m.obj.dial = static_cast<uint16_t>(f.dial);
    m.obj.kvo = static_cast<uint16_t>(f.kvo);
    m.obj.podfile = f.podfile;
    // Rows above kvo are left as the model held them.
    for (int r = 1; r <= f.kvo && r <= kSlots; ++r)
        for (int c = 0; c < 5; ++c) m.comp[r].cells[c] = f.comp.at(c, r);
}

void confirm_object_form(const ObjectForm& f, DeviceModel& m, int old_kvo, bool kvo_changed) {
    store_object_form(f, m);
    // Slot names follow the stored "Имя" cells, so this must come after store_object_form.
    for (int s = 1; s <= m.obj.kvo; ++s) m.slots[s].name = m.comp[s].name();
    // Defaults are filled only from old_kvo + 1, so slots that already existed keep their
    // settings.
    if (kvo_changed) nach_zap(m, old_kvo + 1);
}

void detect_offsets(DeviceModel& m, int row) {
    // A row below 1 starts at slot 1; slot 3, for example, goes back to (40, 80).
    for (int i = row < 1 ? 1 : row; i <= kSlots; ++i) {
        m.slots[i].pan_x = 10 * i + 10;
        m.slots[i].pan_y = 10 * i + 50;
    }
}

std::string with_picture_extension(const std::string& name) {
    // "plan.png" is kept and "plan" becomes "plan.jpg"; a name under four characters always gets
    // the extension.
    if (name.size() >= 4 && name[name.size() - 4] == '.') return name;
    return name + ".jpg";
}

std::string with_types_extension(const std::string& name) {
    // "base.tp" is kept; "base" becomes "base.tp".
    if (name.size() >= 3 && name[name.size() - 3] == '.') return name;
    return name + ".tp";
}

std::string detect_hint(int row) {
    // Row 3 gives "Начиная с No 3".
    return "Начиная с No " + std::to_string(row);
}

}  // namespace kalvor
