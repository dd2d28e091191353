// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/type_form.h"

#include "model/codec.h"
#include "model/default_type.h"
#include "model/number_text.h"
#include "model/param_table.h"

namespace kalvor {

const char* const kParamGridHeaders[4] = {"", "Параметр", "Тип", "Значение"};
const char* const kDisGridHeaders[2] = {"", "Название"};
const char* const kParamTypes[3] = {"BYTE", "INTEGER", "REAL"};

namespace {

int clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Col and row are -1 for a plain control; the first string names the control, and the label
// appears in the message.
FormError field_error(const char* field, const std::string& label, const std::string& why) {
    return {kMasterPage, field, -1, -1, "Ошибка ввода: «" + label + "»: " + why};
}

// Example: row 4 of the sensors grid under header H gives "Ошибка ввода: строка 4, «H»: " followed
// by the reason.
FormError cell_error(const char* grid, const char* header, int col, int row,
                     const std::string& why) {
    return {kMasterPage, grid, col, row,
            "Ошибка ввода: строка " + std::to_string(row) + ", «" + header + "»: " + why};
}

std::string longer_than(std::size_t width) {
    return "длиннее " + std::to_string(width) + " знаков";
}

}  // namespace

// Only the header row and column 0 are filled; every other cell stays empty from the TextGrid
// constructor. Sensor headers are shifted by one because column 0 holds the row numbers.
TypeForm blank_type_form() {
    TypeForm f;
    for (int c = 1; c <= kSensCols; ++c) f.sens.at(c, 0) = kSensColumnNames[c - 1];
    for (int j = 1; j <= kSensors; ++j) f.sens.at(0, j) = std::to_string(j);
    for (int c = 0; c < 4; ++c) f.par.at(c, 0) = kParamGridHeaders[c];
    for (int k = 1; k <= kParams; ++k) f.par.at(0, k) = std::to_string(k);
    for (int c = 0; c < 2; ++c) f.dis.at(c, 0) = kDisGridHeaders[c];
    for (int d = 1; d <= kDiscretes; ++d) f.dis.at(0, d) = std::to_string(d);
    return f;
}

// Only the name and the five counts are looked at; texts in the record's rows do not matter.
bool type_unused(const Ttip& t) {
    return t.name.empty() && t.nsens == 0 && t.nvis == 0 && t.npar == 0 && t.ndis == 0 &&
           t.ncom == 0;
}

void load_type(TypeForm& f, const Ttip& t) {
    // Only an unused type resets the grids; otherwise rows past the new counts keep the text of
    // the type shown before.
    if (type_unused(t)) {
        const TypeForm blank = blank_type_form();
        f.sens = blank.sens;
        f.par = blank.par;
        f.dis = blank.dis;
    }
    f.name = t.name;
    // The copy loops below use the record's raw counts, not these clamped ones; e.g. nsens 0 shows
    // as 1 but copies no row, so row 1 keeps what it held.
    f.nsens = clamp(t.nsens, 1, kSensors);
    f.npar = clamp(t.npar, 1, kParams);
    f.ndis = clamp(t.ndis, 0, kDiscretes);
    f.nvis = clamp(t.nvis, 1, kVisual);
    for (int k = 1; k <= t.npar && k <= kParams; ++k)
        for (int c = 1; c <= 3; ++c) f.par.at(c, k) = t.par[c][k].str();
    for (int j = 1; j <= t.nsens && j <= kSensors; ++j)
        for (int c = 1; c <= kSensCols; ++c) f.sens.at(c, j) = t.sens[c][j].str();
    for (int d = 1; d <= t.ndis && d <= kDiscretes; ++d) f.dis.at(1, d) = t.dis[d].str();
    // The comment is always rebuilt from empty, so lines of a longer earlier comment do not
    // linger.
    f.comment.clear();
    for (int i = 1; i <= t.ncom && i <= kComments; ++i) f.comment.push_back(t.com[i].str());
}

bool page_left_unstored(const TypeForm& page, const Ttip& shown) {
    // Both must hold: once a name is typed on an unused type's page, that page is checked and
    // stored.
    return type_unused(shown) && page.name.empty();
}

// Only cells within the page's counts are looked at; text left in rows beyond them does not make
// the page non-blank.
bool page_blank(const TypeForm& page) {
    if (!page.name.empty()) return false;
    for (const std::string& line : page.comment)
        if (!line.empty()) return false;
    for (int j = 1; j <= page.nsens && j <= kSensors; ++j)
        for (int c = 1; c <= kSensCols; ++c)
            if (!page.sens.at(c, j).empty()) return false;
    for (int k = 1; k <= page.npar && k <= kParams; ++k)
        for (int c = 1; c <= 3; ++c)
            if (!page.par.at(c, k).empty()) return false;
    for (int d = 1; d <= page.ndis && d <= kDiscretes; ++d)
        if (!page.dis.at(1, d).empty()) return false;
    return true;
}

void clear_type_form(TypeForm& f) {
    // Reset through load_type, which leaves number and count untouched, so they are set
    // afterwards.
    load_type(f, default_type());
    f.number = 1;
    f.count = 1;
}

// The checks run in page order: name, spinners, sensor grid row by row, parameters, discretes,
// then comment. The first failure is returned, so a message always points at the earliest wrong
// entry.
std::optional<FormError> check_type_form(const TypeForm& f, bool saving) {
    if (f.name.empty()) return field_error("Edit1", "Тип", "имя типа не задано");
    if (f.number < 1 || f.number > kUsedTypes) return field_error("SpinEdit3", "№", "от 1 до 15");
    if (f.count < 1 || f.count > kUsedTypes)
        return field_error("SpinEdit2", "Кол-во", "от 1 до 15");
    // Only when saving; e.g. number 5 with count 3 would fall outside a file of 3 types.
    if (saving && f.number > f.count)
        return field_error("SpinEdit3", "№",
                           "тип " + std::to_string(f.number) + " не войдёт в файл из " +
                               std::to_string(f.count) + " типов");
    if (f.nsens < 1 || f.nsens > kSensors)
        return field_error("SpinEdit4", "Кол-во датчиков", "от 1 до 8");
    if (f.nvis < 1 || f.nvis > kVisual)
        return field_error("SpinEdit5", "Визуализация", "от 1 до 8");
    if (f.npar < 1 || f.npar > kParams)
        return field_error("SpinEdit6", "Кол-во параметров", "от 1 до 30");
    if (f.ndis < 0 || f.ndis > kDiscretes)
        return field_error("SpinEdit7", "Кол-во  дискр.", "от 0 до 32");
    // The counts were range-checked just above, so these loops never ask TextGrid::at for a cell
    // outside the grid, which would abort.
    for (int j = 1; j <= f.nsens; ++j)
        for (int c = 1; c <= kSensCols; ++c) {
            const std::string& text = f.sens.at(c, j);
            const char* header = kSensColumnNames[c - 1];
            if (utf8_length(text) > 15)
                return cell_error("StringGrid2", header, c, j, longer_than(15));
            // Columns 3 and 10 need a whole number 0..255; columns 1 and 2 are free text; every
            // other column must parse as a number.
            if (c == 3 || c == 10) {
                auto v = parse_integer_text(text);
                if (!v || *v < 0 || *v > 255)
                    return cell_error("StringGrid2", header, c, j, "нужно целое от 0 до 255");
            } else if (c > 2 && !parse_number_text(text)) {
                return cell_error("StringGrid2", header, c, j, "не число");
            }
        }
    for (int k = 1; k <= f.npar; ++k) {
        if (utf8_length(f.par.at(1, k)) > 40)
            return cell_error("StringGrid3", kParamGridHeaders[1], 1, k, longer_than(40));
        const std::string& type = f.par.at(2, k);
        // A size of 0 means param_size does not know the type name.
        if (param_size(type) == 0)
            return cell_error("StringGrid3", kParamGridHeaders[2], 2, k, "BYTE, INTEGER или REAL");
        const std::string& value = f.par.at(3, k);
        if (utf8_length(value) > 10)
            return cell_error("StringGrid3", kParamGridHeaders[3], 3, k, longer_than(10));
        auto bytes = param_bytes(type, value);
        if (!bytes)
            return cell_error("StringGrid3", kParamGridHeaders[3], 3, k,
                              type == "REAL" ? "не число" : "не целое число");
        // Reached only when param_bytes has accepted the value for its type; the dereferences
        // below rely on that.
        if (type == "BYTE") {
            auto v = parse_integer_text(value);
            if (*v < 0 || *v > 255)
                return cell_error("StringGrid3", kParamGridHeaders[3], 3, k, "BYTE: от 0 до 255");
        } else if (type == "INTEGER") {
            auto v = parse_integer_text(value);
            // The range covers both signed and unsigned 16-bit values: 40000 passes, 70000 and
            // -40000 fail.
            if (*v < -32768 || *v > 65535)
                return cell_error("StringGrid3", kParamGridHeaders[3], 3, k,
                                  "INTEGER: от -32768 до 65535");
        }
    }
    for (int d = 1; d <= f.ndis; ++d)
        if (utf8_length(f.dis.at(1, d)) > 50)
            return cell_error("StringGrid4", kDisGridHeaders[1], 1, d, longer_than(50));
    // The line count is checked before the lengths, so too many short lines report the count, not
    // a length.
    if (f.comment.size() > static_cast<std::size_t>(kComments))
        return field_error("Memo1", "Комментарий", "больше 30 строк");
    for (std::size_t i = 0; i < f.comment.size(); ++i)
        if (utf8_length(f.comment[i]) > 100)
            return field_error("Memo1", "Комментарий",
                               "строка " + std::to_string(i + 1) + " " + longer_than(100));
    return std::nullopt;
}

void store_type(const TypeForm& f, Ttip& t) {
    // Relies on a passed check: the counts are cast to uint16_t unchanged. Rows of `t` past the
    // new counts keep their old text.
    t.name = f.name;
    t.nsens = static_cast<uint16_t>(f.nsens);
    t.npar = static_cast<uint16_t>(f.npar);
    t.ndis = static_cast<uint16_t>(f.ndis);
    t.nvis = static_cast<uint16_t>(f.nvis);
    for (int k = 1; k <= f.npar && k <= kParams; ++k)
        for (int c = 1; c <= 3; ++c) t.par[c][k] = f.par.at(c, k);
    for (int j = 1; j <= f.nsens && j <= kSensors; ++j)
        for (int c = 1; c <= kSensCols; ++c) t.sens[c][j] = f.sens.at(c, j);
    for (int d = 1; d <= f.ndis && d <= kDiscretes; ++d) t.dis[d] = f.dis.at(1, d);
    // Lines beyond kComments are dropped, and ncom matches the number of lines copied.
    const std::size_t n = f.comment.size() > kComments ? kComments : f.comment.size();
    t.ncom = static_cast<uint16_t>(n);
    for (std::size_t i = 0; i < n; ++i) t.com[static_cast<int>(i) + 1] = f.comment[i];
}

bool nzap(const TypeForm& f, const std::string& row_type, Tslot& sl) {
    // The match is exact string equality, so a trailing space makes the names differ.
    if (f.name != row_type) return false;
    // The page is stored into a scratch record, so the types table itself is not touched;
    // slot_defaults then fills the slot from that record.
    Ttip t;
    store_type(f, t);
    slot_defaults(t, sl);
    return true;
}

}  // namespace kalvor
