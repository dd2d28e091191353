// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/instrument_setup.h"

#include <algorithm>

#include "model/number_text.h"

namespace kalvor {

// The combo index 0..2 is stored as the pH25 code in parameter 3 by inst_store and read back by
// inst_load, so the order of these items is the stored code.
const char* const kPh25Items[3] = {"Выкл.", "Чистая вода", "Аммон. вода"};

// Only the exact name "PM-310" swaps the relay and doser panels for the pH25 panel. Any other
// name, unknown ones included, gets relays and doser.
InstrumentPanels inst_panels(std::string_view type_name) {
    const bool pm310 = type_name == "PM-310";
    return {!pm310, pm310};
}

namespace {

// Channel 2 counts only on a PM-330 whose parameter 3 is not "0". The pH25 code that the PM-310
// keeps in parameter 3 therefore never adds a second channel.
bool second_channel(const Tslot& sl, std::string_view type_name) {
    return sl.parval[3] != "0" && type_name == "PM-330";
}

// An integer parameter 1..254, else 0.
int period(const BText<10>& text) {
    // A non-integer or out-of-range text gives 0: "7" gives 7, while "255" and "abc" both give 0.
    return int_in(text.str(), 1, 254).value_or(0);
}

// A threshold checked and stored by the unit of channel code `code`; nothing is checked or
// stored for a channel that is off or in no known unit.
std::optional<FieldError> store_threshold(const Tslot& units, std::string_view code,
                                          const std::string& text, const char* control,
                                          const std::string& what, BText<10>& out) {
    // Codes "1" and "3" take their unit from parameter 1 or 3. Every other code keeps an empty
    // mode and the 0..100 limits.
    const std::string_view mode = code == "1"   ? std::string_view(units.parval[1].str())
                                  : code == "3" ? std::string_view(units.parval[3].str())
                                                : std::string_view();
    // These defaults, 0..100 with one decimal, serve the temperature codes and agree with
    // threshold_decimals for "2" and "4".
    float lo = 0, hi = 100;
    int decimals = 1;
    if (code == "1" || code == "3") {
        if (mode_ph(mode)) {
            lo = -2, hi = 16, decimals = 2;
        } else if (mode_mv(mode)) {
            lo = -2000, hi = 2000, decimals = 0;
        } else {
            // A measuring channel in neither pH nor mV mode skips the check, and the threshold
            // parameter keeps its old text.
            return std::nullopt;
        }
    }
    // In pH mode the text "7.456" passes -2..16 and is stored as "7.46".
    auto v = checked_number(text, lo, hi, what);
    if (!v) return FieldError{control, v.error()};
    out = fixed_text(*v, decimals);
    return std::nullopt;
}

// Current output value in the unit of channel 1.
std::optional<FieldError> store_output(std::string_view mode1, const std::string& text,
                                       const char* control, const char* what, BText<10>& out) {
    // When channel 1 is in neither pH nor mV units, both output fields are ignored and parameters
    // 8 and 9 keep their texts.
    if (!mode_ph(mode1) && !mode_mv(mode1)) return std::nullopt;
    const bool mv = mode_mv(mode1);
    // The limits follow channel 1's unit. In mV mode "150.7" is stored as "151"; in pH mode it
    // fails the -2..16 check.
    auto v = checked_number(text, mv ? -2000.0f : -2.0f, mv ? 2000.0f : 16.0f, what);
    if (!v) return FieldError{control, v.error()};
    out = fixed_text(*v, mv ? 0 : 2);
    return std::nullopt;
}

}  // namespace

// Item i stands for channel code i+1, because inst_store writes the index plus one. Any mode other
// than pH, unknown ones included, shows "E1".
std::vector<std::string> relay_channels(const Tslot& sl, std::string_view type_name) {
    std::vector<std::string> items{mode_ph(sl.parval[1].str()) ? "pH1" : "E1", "t°C"};
    if (second_channel(sl, type_name)) {
        items.push_back(mode_ph(sl.parval[3].str()) ? "pH2" : "E2");
        items.push_back("t2°C");
    }
    return items;
}

// The list holds codes, not positions. With pH1 absent, "pH2" sits at index 1 but keeps code 2.
std::vector<DoserItem> doser_items(const Tslot& sl, std::string_view type_name) {
    std::vector<DoserItem> items{{"Выкл.", 0}};
    if (mode_ph(sl.parval[1].str())) items.push_back({"pH1", 1});
    if (second_channel(sl, type_name) && mode_ph(sl.parval[3].str())) items.push_back({"pH2", 2});
    return items;
}

// Only mV mode is tested, so any other mode, an unknown one included, gives 2 decimals.
std::optional<int> threshold_decimals(const Tslot& sl, std::string_view code) {
    if (code == "2" || code == "4") return 1;
    if (code == "1") return mode_mv(sl.parval[1].str()) ? 0 : 2;
    if (code == "3") return mode_mv(sl.parval[3].str()) ? 0 : 2;
    return std::nullopt;
}

InstrumentForm inst_load(const Tslot& sl, std::string_view type_name) {
    InstrumentForm f;
    // The output fields take channel 1's unit: 0 decimals in mV mode, otherwise 2.
    const int out_dec = mode_mv(sl.parval[1].str()) ? 0 : 2;
    f.edit1 = field_text(sl.parval[8].str(), out_dec);
    f.edit2 = field_text(sl.parval[9].str(), out_dec);
    const InstrumentPanels p = inst_panels(type_name);
    if (p.relays_doser) {
        f.channels = relay_channels(sl, type_name);
        const int n = static_cast<int>(f.channels.size());
        // A stored code 1..n becomes index code-1. A code out of range, such as "3" with two
        // channels listed, selects the first item. When the code has no known decimals, edit stays
        // empty and the field keeps its text.
        auto relay = [&](const BText<10>& code, const BText<10>& thr, int& combo,
                         std::optional<std::string>& edit) {
            combo = int_in(code.str(), 1, n).value_or(1) - 1;
            if (auto d = threshold_decimals(sl, code.str())) edit = field_text(thr.str(), *d);
        };
        relay(sl.parval[10], sl.parval[11], f.combo1, f.edit3);
        relay(sl.parval[12], sl.parval[13], f.combo2, f.edit4);
        f.spin1 = period(sl.parval[7]);
        f.doser = doser_items(sl, type_name);
        // The stored doser code is matched against the item codes, not positions. An invalid or
        // unlisted code leaves "Выкл." at index 0.
        const auto code = int_in(sl.parval[14].str(), 0, 2);
        f.combo3 = 0;
        for (std::size_t i = 0; i < f.doser.size(); ++i)
            if (code && f.doser[i].code == *code) f.combo3 = static_cast<int>(i);
        f.edit5 = field_text(sl.parval[15].str(), 2);
        f.edit6 = field_text(sl.parval[16].str(), 0);
        f.spin2 = period(sl.parval[6]);
    }
    // A text that is not one of the three items selects "Выкл.".
    if (p.ph25) f.combo4 = int_in(sl.parval[3].str(), 0, 2).value_or(0);
    // The archive period is at least 1, so a 0 from an invalid text shows as 1.
    f.spin3 = std::max(1, period(sl.parval[5]));
    return f;
}

std::optional<FieldError> inst_store(const InstrumentForm& f, std::string_view type_name,
                                     Tslot& sl) {
    const std::string mode1 = sl.parval[1].str();
    if (auto e = store_output(mode1, f.edit1, "Edit1", "Токовый выход 4мА", sl.parval[8])) return e;
    if (auto e = store_output(mode1, f.edit2, "Edit2", "Токовый выход 20мА", sl.parval[9]))
        return e;
    const InstrumentPanels p = inst_panels(type_name);
    if (p.relays_doser) {
        // n is at least 1, so clamp(…, 0, n-1) stays valid with an empty list. Index 1, for
        // example, is stored as code "2".
        const int n = std::max<int>(1, static_cast<int>(f.channels.size()));
        sl.parval[10] = std::to_string(std::clamp(f.combo1, 0, n - 1) + 1);
        // The channel code is written before the threshold is stored, so store_threshold reads the
        // unit of the newly chosen channel.
        if (auto e = store_threshold(sl, sl.parval[10].str(), f.edit3.value_or(""), "Edit3",
                                     "Порог реле 1", sl.parval[11]))
            return e;
        sl.parval[12] = std::to_string(std::clamp(f.combo2, 0, n - 1) + 1);
        if (auto e = store_threshold(sl, sl.parval[12].str(), f.edit4.value_or(""), "Edit4",
                                     "Порог реле 2", sl.parval[13]))
            return e;
        // The relay delay may be 0, unlike the archive period. period() reads a stored 0 back as
        // 0.
        sl.parval[7] = std::to_string(std::clamp(f.spin1, 0, 254));
        // A combo3 outside the list stores code 0, which is doser off.
        const bool chosen = f.combo3 >= 0 && f.combo3 < static_cast<int>(f.doser.size());
        sl.parval[14] =
            std::to_string(chosen ? f.doser[static_cast<std::size_t>(f.combo3)].code : 0);
        // The doser threshold is always checked in pH units, -2..16, whether or not a doser
        // channel is chosen.
        auto thr = checked_number(f.edit5, -2.0f, 16.0f, "Порог дозатора");
        if (!thr) return FieldError{"Edit5", thr.error()};
        sl.parval[15] = fixed_text(*thr, 2);
        // The coefficient is only checked to be a number; the typed text is stored rather than a
        // reformatted value.
        if (auto k = any_number(f.edit6, "Коэффициент дозатора"); !k)
            return FieldError{"Edit6", k.error()};
        sl.parval[16] = f.edit6;  // as typed, cut to 10 characters
        sl.parval[6] = std::to_string(std::clamp(f.spin2, 0, 254));
    }
    // The pH25 index, clamped to 0..2, is stored directly as its code.
    if (p.ph25) sl.parval[3] = std::to_string(std::clamp(f.combo4, 0, 2));
    // The archive period is clamped to 1..254, matching the lower bound inst_load applies.
    sl.parval[5] = std::to_string(std::clamp(f.spin3, 1, 254));
    return std::nullopt;
}

}  // namespace kalvor
