// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How an instrument's panel is laid out for its slot: window caption, which of the eight rows
// show with which captions, the outer height, which context menu, and whether it shows at all.
// Plain functions over the device model; the panel window only displays their results.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/device_model.h"

namespace kalvor {

// Designed client area of a panel, 145 x 201 (the rows and fields are placed by its form).
constexpr int kPanelWidth = 145;
constexpr int kPanelDesignHeight = 201;
// The outer height the designed panel has with the title bar it was designed under; the chrome
// a window system adds beyond that becomes pan_dh.
constexpr int kPanelDesignOuterHeight = 228;

// pan_dh: panel 1's outer height after creation minus 228, taken as unsigned 16 bits; 0 when
// that is above 20 (every negative difference included).
uint16_t pan_dh_of(int outer_height);

// Rows 3 and 4 (second channel) have blue captions, the others navy.
bool panel_caption_blue(int row);

enum class PanelMenu { None, Model, Generic };

// One reading row after a layout: what it becomes; an empty optional leaves it as it was.
struct PanelRow {
    std::optional<bool> visible;
    std::optional<std::string> caption;
};

struct PanelLayout {
    // False for a type that is neither one of the three models nor a generic type: only rows
    // 5..8 are hidden and the panel stays hidden with its old caption, menu and height.
    bool laid_out = false;
    std::string title;
    PanelMenu menu = PanelMenu::None;
    OneBased<PanelRow, kSensors> rows;
    int height = 0;  // outer height in pixels
    bool show = false;
};

// pan_setup(n): the layout of panel `slot` for its composition row and type, with chrome
// allowance `pan_dh`.
PanelLayout pan_setup(const DeviceModel& m, int slot, uint16_t pan_dh);

// Captions of the two context menus, in order.
const std::vector<std::string>& panel_menu_items(PanelMenu menu);

// State shared by all panels: the instrument a model-menu window was last opened for, and the
// open and close-request flags of the three model-menu windows.
struct PanelShared {
    uint16_t dlg_slot = 0;
    uint16_t dlg_tip = 0;
    bool elec_open = false, inst_open = false, phcal_open = false;
    bool elec_close = false, inst_close = false, phcal_close = false;
};

// Items 1..3 of the model menu of panel `slot`: refused (false, nothing changes) while any of
// the three model-menu windows is open; otherwise dlg_slot := slot and dlg_tip := the first
// type 1..15 named as the row's "Тип" cell, 15 when none is.
bool model_menu_pick(const DeviceModel& m, PanelShared& p, int slot);

}  // namespace kalvor
