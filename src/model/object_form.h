// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The object configuration window's entries as texts and numbers: the object's properties and
// the composition grid. Filled from the model, checked, and stored into the model only when
// every entry is right.
#include <optional>
#include <string>
#include <vector>

#include "model/device_model.h"
#include "model/form_error.h"
#include "model/text_grid.h"

namespace kalvor {

// Composition grid columns: the row number, then "Имя", "Тип", "Опрос", "Каталог для данных".
extern const char* const kCompHeaders[5];
// Widest texts the line's transmit buffer takes with the AT prefix and line end.
constexpr std::size_t kModemInitWidth = 99;
constexpr std::size_t kPhoneWidth = 94;

struct ObjectForm {
    std::string name;  // Editnam
    int com = 1;       // SpinEdit1, 1..9
    int speed = 0;     // ComboBod item, 0..3
    std::string modem_init;
    std::string phone;
    int dial = 0;  // ComboNum item: 0 pulse, 1 tone
    int kvo = 1;   // Spinkvo, 0..15
    std::string podfile;
    TextGrid comp{5, kSlots + 1};  // header row 0, rows 1..15 ("1".."15" in column 0)
};

// An empty form: header cells and row numbers, nothing else.
ObjectForm blank_object_form();
// The model's object: properties and composition rows 1..N with their number cells as the
// file holds them (rows above N keep `keep`'s texts).
ObjectForm object_form(const DeviceModel& m, const ObjectForm& keep);

// The first entry that cannot be stored: a number out of range, a text longer than its field,
// a type that is not loaded, a poll cell other than "0" or "1". Rows 1..kvo are checked.
std::optional<FormError> check_object_form(const ObjectForm& f, const DeviceModel& m);

// The same checks for what the operator changed since the window was filled with `loaded`:
// properties that differ from it, and cells that differ from it or lie in rows added since.
// Cells another station wrote and nobody touched (an empty "Опрос", a type missing from the
// types file, a name longer than 14 characters) are kept as they are.
std::optional<FormError> check_object_edits(const ObjectForm& f, const ObjectForm& loaded,
                                            const DeviceModel& m);

// What the window's controls could not hold of the object they were filled with: `shown` is
// the form as read back from the controls right after. Each entry that came back different
// (a COM number out of 1..9, a speed item the list does not have, a cell the grid changed) is
// named, so that the operator is told before OK stores the control's value instead.
std::vector<std::string> unkept_entries(const ObjectForm& loaded, const ObjectForm& shown);
// The window's text naming them, or empty when everything was kept.
std::string unkept_text(const std::vector<std::string>& names);

// Properties and composition rows 1..kvo, number cells included, into the model (the form
// must have passed the check).
void store_object_form(const ObjectForm& f, DeviceModel& m);

// OK of the window: stores the form, names slots 1..N from the "Имя" cells, and fills the
// slots added since editing began (old_kvo + 1 ..) with their type defaults when the count was
// changed.
void confirm_object_form(const ObjectForm& f, DeviceModel& m, int old_kvo, bool kvo_changed);

// Auto-detection from `row`: the panels of slots row..15 go back to their starting places.
void detect_offsets(DeviceModel& m, int row);

// A picture file chosen in a dialog: ".jpg" appended unless the fourth character from the end
// is a dot.
std::string with_picture_extension(const std::string& name);
// A types file chosen in a dialog: ".tp" appended unless it ends in a dot and two characters.
std::string with_types_extension(const std::string& name);

// The auto-detection button's hint for the selected row.
std::string detect_hint(int row);

}  // namespace kalvor
