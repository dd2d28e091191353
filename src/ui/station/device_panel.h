// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The instrument panel: a small always-on-top window over the plant picture with the readings
// of one slot, coloured against its thresholds, and a context menu that opens the instrument's
// set-up windows. Laid out by pan_setup, fed from the command engine's panel states.
#include <QMargins>
#include <QWidget>
#include <memory>

#include "comm/instrument_cmds.h"
#include "model/panel_layout.h"

class QLabel;
class QLineEdit;
class QMenu;

namespace Ui {
class DevicePanel;
}

namespace kalvor::ui {

// The windows a panel's menus open, for the panel's instrument.
enum class PanelWindow {
    InstrumentSettings,  // "Настройка прибора"
    ElectrodeSetup,      // "Уст. электродов"
    PhCalibration,       // "Калибровка" of a model instrument
    Thresholds,          // "Настройка визуализ." / "Настр. визуализ."
    SensorSettings,      // "Настройка"
    CalibrationTables,   // "Калибровка" of a generic instrument
    Parameters,          // "Параметры"
};

class DevicePanel : public QWidget {
    Q_OBJECT
  public:
    DevicePanel(int slot, QWidget* parent);
    ~DevicePanel() override;

    int slot() const { return slot_; }
    // Row i (1..8): caption and value field.
    QLabel* caption(int i) const;
    QLineEdit* field(int i) const;
    QMenu* PopupMenu1 = nullptr;  // model menu
    QMenu* PopupMenu2 = nullptr;  // generic menu
    // The menu pan_setup attached; null before the first layout.
    QMenu* attached_menu() const { return menu_; }

    // Gives the panel the caption, rows, outer height and menu of a layout (it is not shown
    // here; the caller decides).
    void apply_layout(const PanelLayout& l);
    // Shows the engine's texts and colours of this slot.
    void show_state(const PanelState& s);

    // Height with the window system's frame.
    int outer_height() const;

    bool field_red(int i) const;
    bool panel_red() const;

    void setVisible(bool visible) override;

  Q_SIGNALS:
    // The panel was shown or hidden: shown panels are polled.
    void shownChanged(int slot, bool shown);
    // The model menu is about to open.
    void modelMenuOpening(int slot);
    void windowRequested(int slot, kalvor::ui::PanelWindow window);
    void firstPainted(int slot);
    // The window manager's frame around the panel became known (once, after the first show).
    void frameKnown(int slot);

  protected:
    void contextMenuEvent(QContextMenuEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;

  private:
    void set_outer_height(int h);

    std::unique_ptr<Ui::DevicePanel> ui_;
    int slot_;
    QMenu* menu_ = nullptr;
    bool painted_ = false;
    int outer_height_ = 0;  // the layout's outer height, 0 before the first layout
    QMargins known_frame_;  // the window manager's frame, once it has been seen
};

}  // namespace kalvor::ui
