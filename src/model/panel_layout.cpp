// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/panel_layout.h"

#include "model/codec.h"

namespace kalvor {

uint16_t pan_dh_of(int outer_height) {
    // The cast turns a negative difference into a large value that the limit then rejects: 240
    // gives 12; 220 gives 65528 and so 0; 260 gives 32 and so 0.
    const auto dh = static_cast<uint16_t>(outer_height - kPanelDesignOuterHeight);
    return dh > 20 ? 0 : dh;
}

bool panel_caption_blue(int row) {
    return row == 3 || row == 4;
}

namespace {

void set_row(PanelLayout& l, int row, bool visible) {
    l.rows[row].visible = visible;
}

// The three instrument models share most of their layout.
void lay_out_model(const DeviceModel& m, int slot, Model model, uint16_t pan_dh, PanelLayout& l) {
    const Tslot& sl = m.slots[slot];
    // Parameter 1 equal to "3" puts the first row in millivolts; parameter 3 equal to "0" switches
    // the second channel off.
    const bool p1_mv = sl.parval[1] == "3";
    const bool p3_off = sl.parval[3] == "0";
    l.title = m.comp[slot].name();
    l.menu = PanelMenu::Model;
    set_row(l, 1, true);
    set_row(l, 2, true);
    // Captions of rows 2 and 4 are set even when the row stays hidden.
    l.rows[2].caption = "   t°C  ";
    l.rows[4].caption = "   t2°C  ";
    // Only PM330 with parameter 3 on shows rows 3 and 4, and its height grows from 88 to 135 plus
    // pan_dh.
    const bool second_channel = model == Model::PM330 && !p3_off;
    set_row(l, 3, second_channel);
    set_row(l, 4, second_channel);
    l.height = pan_dh + (second_channel ? 135 : 88);
    if (model == Model::PM310) {
        l.rows[1].caption = p1_mv ? "Е,мВ" : (p3_off ? "   pH" : " pH25");
    } else {
        l.rows[1].caption = p1_mv ? "Е,мВ" : "   pH";
        l.rows[3].caption = sl.parval[3] == "3" ? "Е2,мВ" : "   pH2";
    }
}

}  // namespace

PanelLayout pan_setup(const DeviceModel& m, int slot, uint16_t pan_dh) {
    PanelLayout l;
    // Rows 5..8 are hidden for every type, even one that is not laid out.
    for (int i = 5; i <= kSensors; ++i) set_row(l, i, false);
    const std::string& type = m.comp[slot].type();
    const Model model = model_of(type);
    if (model == Model::PM310 || model == Model::PM320 || model == Model::PM330) {
        lay_out_model(m, slot, model, pan_dh, l);
        l.laid_out = true;
    } else if (model == Model::Generic && numtip(m, slot) < kNoType) {
        const int v = m.types[numtip(m, slot)].nvis;
        for (int i = 1; i <= 4; ++i) set_row(l, i, false);
        l.title = m.slots[slot].name.str();
        l.menu = PanelMenu::Generic;
        // Each shown row adds 24 pixels: a generic type with 3 visible rows and pan_dh 0 is 112
        // high.
        l.height = pan_dh + 24 * v + 40;
        for (int i = 1; i <= v && i <= kSensors; ++i) {
            set_row(l, i, true);
            l.rows[i].caption = std::string(shown_text(m.slots[slot].ssym[i].str()));
        }
        l.laid_out = true;
    }
    // Shown only when laid out and the slot is polled.
    l.show = l.laid_out && m.slots[slot].poll == 1;
    return l;
}

const std::vector<std::string>& panel_menu_items(PanelMenu menu) {
    // Static lists, so the returned reference stays valid after the call.
    static const std::vector<std::string> model = {"Настройка прибора", "Уст. электродов",
                                                   "Калибровка", "Настройка визуализ."};
    static const std::vector<std::string> generic = {"Настройка", "Калибровка", "Параметры",
                                                     "Настр. визуализ."};
    static const std::vector<std::string> none;
    switch (menu) {
        case PanelMenu::Model:
            return model;
        case PanelMenu::Generic:
            return generic;
        default:
            return none;
    }
}

bool model_menu_pick(const DeviceModel& m, PanelShared& p, int slot) {
    // While any model-menu window is open, dlg_slot and dlg_tip stay as they are.
    if (p.elec_open || p.inst_open || p.phcal_open) return false;
    p.dlg_slot = static_cast<uint16_t>(slot);
    p.dlg_tip = static_cast<uint16_t>(findtip(m, slot));
    return true;
}

}  // namespace kalvor
