#pragma once
// The instrument panel (TForm2): a small always-on-top window over the plant picture with the
// readings of one slot, coloured against its thresholds, and a context menu that opens the
// instrument's set-up windows. Laid out by pan_setup, fed by the command engine.
#include <QTimer>
#include <QWidget>
#include <memory>

#include "comm/instrument_cmds.h"
#include "model/panel_layout.h"

class QLabel;
class QLineEdit;
class QMenu;

namespace Ui {
class TForm2;
}

namespace kalvor::ui {

class Station;

class TForm2 : public QWidget {
    Q_OBJECT
  public:
    TForm2(Station& st, int slot, QWidget* parent);
    ~TForm2() override;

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

  protected:
    void contextMenuEvent(QContextMenuEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

  private Q_SLOTS:
    void Timer1Timer();
    void PopupMenu1Popup();
    void N1Click();  // "Настройка прибора"
    void N2Click();  // "Уст. электродов"
    void N3Click();  // "Калибровка"
    void N4Click();  // "Настройка визуализ."
    void N5Click();  // "Настройка"
    void N6Click();  // "Калибровка"
    void N7Click();  // "Параметры"
    void N8Click();  // "Настр. визуализ."

  private:
    void set_outer_height(int h);
    void model_window(const QString& title);
    void not_available(const QString& title);

    std::unique_ptr<Ui::TForm2> ui_;
    Station& st_;
    int slot_;
    QMenu* menu_ = nullptr;
    QTimer Timer1;
    bool painted_ = false;
};

}  // namespace kalvor::ui
