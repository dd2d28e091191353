// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The working settings of the instrument models, all kept in the slot's parameter texts: the
// current output range (parameters 8, 9), two relays with a channel and a threshold each
// (10..13) and a common delay (7), a doser (14 channel, 15 threshold, 16 coefficient, 6 delay),
// the archive period (5) and, on the PM-310, the pH25 reduction (3).
#include <optional>
#include <string>
#include <vector>

#include "model/device_model.h"
#include "model/model_form.h"

namespace kalvor {

extern const char* const kPh25Items[3];  // "Выкл.", "Чистая вода", "Аммон. вода"

// The PM-310 shows the pH25 reduction in place of the relays and the doser.
struct InstrumentPanels {
    bool relays_doser = true;  // Panel2, Panel3
    bool ph25 = false;         // Panel5
};
InstrumentPanels inst_panels(std::string_view type_name);

// Relay channel list: item i stands for channel code i ("pH1"/"E1", "t°C", "pH2"/"E2",
// "t2°C"); channel 2 is listed on the PM-330 while it is on.
std::vector<std::string> relay_channels(const Tslot& sl, std::string_view type_name);
// Doser list: texts and their codes, "Выкл." (0) first.
struct DoserItem {
    std::string text;
    int code = 0;
    bool operator==(const DoserItem&) const = default;
};
std::vector<DoserItem> doser_items(const Tslot& sl, std::string_view type_name);
// Decimals of a relay threshold for channel code `code`: by the unit of its channel for "1"
// and "3" (2 in pH units, 0 in millivolts), 1 for the temperatures "2" and "4"; nothing for
// any other text.
std::optional<int> threshold_decimals(const Tslot& sl, std::string_view code);

// The window's values. Combo selections are indices into their lists; spin values are kept
// within their ranges.
struct InstrumentForm {
    std::string edit1, edit2;  // current output at 4 and 20 mA
    std::vector<std::string> channels;
    int combo1 = 0, combo2 = 0;               // relay channels
    std::optional<std::string> edit3, edit4;  // relay thresholds; nothing: the field keeps its text
    int spin1 = 0;                            // relay delay
    std::vector<DoserItem> doser;
    int combo3 = 0;  // doser channel
    std::string edit5, edit6;
    int spin2 = 0;   // doser delay
    int combo4 = 0;  // pH25 reduction
    int spin3 = 1;   // archive period
    bool operator==(const InstrumentForm&) const = default;
};

// Load: the form from the slot's parameters for a type of that name.
InstrumentForm inst_load(const Tslot& sl, std::string_view type_name);

// The doser's threshold, coefficient and delay are enabled when a doser channel is chosen.
inline bool doser_enabled(int combo3) {
    return combo3 > 0;
}

// Store (OK) into the slot's parameters. On an error `sl` may hold part of the entries: the
// caller stores into a copy.
std::optional<FieldError> inst_store(const InstrumentForm& f, std::string_view type_name,
                                     Tslot& sl);

}  // namespace kalvor
