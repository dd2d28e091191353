/*
 * Builds one instrument's floating panel: eight caption and value rows from the designer form, two
 * four-item context menus and a one-second timer. apply_layout sets the rows' captions and
 * visibility and, for a laid-out panel, its title, menu and outer height. show_state writes each
 * value's text and paints each field, and the panel, red or in the default colours. Each menu item
 * records the panel's slot in a shared set-up window or goes through the model-menu check, then
 * shows a not-available message. The first paint tells the main window once.
 */
#include "ui/pHvis.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include "ui/Kalvr.h"
#include "ui/Uclb1.h"
#include "ui/Umnast.h"
#include "ui/Uparam.h"
#include "ui/Uporog.h"
#include "ui/prompts.h"
#include "ui/station.h"
#include "ui/window_frame.h"
#include "ui_pHvis.h"

namespace kalvor::ui {

namespace {
const QColor kNavy(0, 0, 128);
const QColor kBlue(0, 0, 255);
}  // namespace

// A tool window that stays on top, with only a title bar and a close button.
TForm2::TForm2(Station& st, int slot, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::TForm2>()),
      st_(st),
      slot_(slot) {
    ui_->setupUi(this);
    // The native window exists from creation, so that its frame is known before it is shown.
    create();
    // The object name and tooltip both carry the slot number, so panels of different slots can be
    // told apart.
    setObjectName(QStringLiteral("Form2_%1").arg(slot));
    setToolTip(QStringLiteral("No %1").arg(slot));
    setFixedSize(kPanelWidth, kPanelDesignHeight);

    QFont bold(QStringLiteral("MS Sans Serif"));
    bold.setStyleHint(QFont::SansSerif);
    bold.setPixelSize(13);
    bold.setBold(true);
    QFont value = font();
    value.setPixelSize(12);
    // Rows run from 1, because caption and field map index i to array entry i - 1. Each caption is
    // bold, blue or navy as panel_caption_blue chooses, and each value field uses a 12-pixel font.
    for (int i = 1; i <= kSensors; ++i) {
        QLabel* c = caption(i);
        c->setFont(bold);
        QPalette p = c->palette();
        p.setColor(QPalette::WindowText, panel_caption_blue(i) ? kBlue : kNavy);
        c->setPalette(p);
        field(i)->setFont(value);
    }

    // Both menus are built, and apply_layout later picks one for the right click. The model menu's
    // actions are named N1..N4 and the generic menu's N5..N8, matching the slots they trigger.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    using Handler = void (TForm2::*)();
    const Handler model[] = {&TForm2::N1Click, &TForm2::N2Click, &TForm2::N3Click,
                             &TForm2::N4Click};
    const Handler generic[] = {&TForm2::N5Click, &TForm2::N6Click, &TForm2::N7Click,
                               &TForm2::N8Click};
    const auto& model_items = panel_menu_items(PanelMenu::Model);
    const auto& generic_items = panel_menu_items(PanelMenu::Generic);
    // Item k of each list is paired with handler k, so the order of the names from
    // panel_menu_items must match the order of the handler arrays.
    for (int k = 0; k < 4; ++k) {
        QAction* a = PopupMenu1->addAction(QString::fromStdString(model_items[k]));
        a->setObjectName(QStringLiteral("N%1").arg(k + 1));
        connect(a, &QAction::triggered, this, model[k]);
        QAction* b = PopupMenu2->addAction(QString::fromStdString(generic_items[k]));
        b->setObjectName(QStringLiteral("N%1").arg(k + 5));
        connect(b, &QAction::triggered, this, generic[k]);
    }
    // Only the model menu checks the connection as it opens; the generic menu opens without the
    // check.
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TForm2::PopupMenu1Popup);

    // Once a second the timer closes the model-menu windows that asked to be closed.
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);
    Timer1.start();
}

TForm2::~TForm2() = default;

// i must be 1..8: for example, i = 1 gives Label1 and i = 8 gives Label8; any other value reads
// outside the array.
QLabel* TForm2::caption(int i) const {
    QLabel* const labels[] = {ui_->Label1, ui_->Label2, ui_->Label3, ui_->Label4,
                              ui_->Label5, ui_->Label6, ui_->Label7, ui_->Label8};
    return labels[i - 1];
}

QLineEdit* TForm2::field(int i) const {
    QLineEdit* const edits[] = {ui_->Edit1, ui_->Edit2, ui_->Edit3, ui_->Edit4,
                                ui_->Edit5, ui_->Edit6, ui_->Edit7, ui_->Edit8};
    return edits[i - 1];
}

// Example: for an outer height of 200 and frame margins of 30 at the top and 8 at the bottom, the
// client height is 162. std::max keeps the height at least 1 when the frame is taller than the
// requested height.
void TForm2::set_outer_height(int h) {
    // The layout gives outer heights; the window system's frame lies between the outer and
    // the client height.
    const QMargins f = frame_margins(this);
    setFixedSize(kPanelWidth, std::max(1, h - f.top() - f.bottom()));
}

// This is the inverse of set_outer_height: the client height plus the top and bottom frame
// margins.
int TForm2::outer_height() const {
    const QMargins f = frame_margins(this);
    return height() + f.top() + f.bottom();
}

// Only rows whose caption or visibility the layout sets are changed; the other rows keep what they
// had. A layout with laid_out false stops after the rows, so the title, menu and height stay as
// they were.
void TForm2::apply_layout(const PanelLayout& l) {
    for (int i = 1; i <= kSensors; ++i) {
        const PanelRow& r = l.rows[i];
        if (r.caption) caption(i)->setText(QString::fromStdString(*r.caption));
        if (r.visible) {
            caption(i)->setVisible(*r.visible);
            field(i)->setVisible(*r.visible);
        }
    }
    if (!l.laid_out) return;
    setWindowTitle(QString::fromStdString(l.title));
    // Any menu kind other than Model selects the generic menu.
    menu_ = l.menu == PanelMenu::Model ? PopupMenu1 : PopupMenu2;
    set_outer_height(l.height);
}

// Text and colour are indexed 1..kSensors, like the rows. A field is red or takes the
// application's Base colour. The panel background is red or the application's Button colour.
void TForm2::show_state(const PanelState& s) {
    const QPalette app = QApplication::palette();
    for (int i = 1; i <= kSensors; ++i) {
        QLineEdit* e = field(i);
        e->setText(QString::fromStdString(s.text[i]));
        QPalette p = e->palette();
        p.setColor(QPalette::Base,
                   s.colour[i] == Colour::Red ? QColor(Qt::red) : app.color(QPalette::Base));
        e->setPalette(p);
    }
    QPalette p = palette();
    p.setColor(QPalette::Window,
               s.panel == Colour::Red ? QColor(Qt::red) : app.color(QPalette::Button));
    setPalette(p);
    // Without auto-fill the widget would not paint its Window colour, and the red panel would not
    // show.
    setAutoFillBackground(true);
}

// Reads back the palette that show_state set, so it is true only when that exact red was applied.
bool TForm2::field_red(int i) const {
    return field(i)->palette().color(QPalette::Base) == QColor(Qt::red);
}

bool TForm2::panel_red() const {
    return palette().color(QPalette::Window) == QColor(Qt::red);
}

// Before the first laid-out apply_layout, menu_ is null and a right click opens nothing.
void TForm2::contextMenuEvent(QContextMenuEvent* e) {
    if (menu_) menu_->popup(e->globalPos());
}

// painted_ makes the main window hear of this panel's first paint once, not on every repaint.
void TForm2::paintEvent(QPaintEvent* e) {
    QWidget::paintEvent(e);
    if (!painted_) {
        painted_ = true;
        if (st_.w.form1) st_.w.form1->panel_painted(slot_);
    }
}

// The windows are closed again on every tick for as long as their close flags stay set.
void TForm2::Timer1Timer() {
    // Model-menu windows that finished with OK asked to be closed.
    if (st_.pan.elec_close && st_.w.form3) st_.w.form3->close();
    if (st_.pan.inst_close && st_.w.form4) st_.w.form4->close();
    if (st_.pan.phcal_close && st_.w.form5) st_.w.form5->close();
}

// When there is no engine or no connection, the status line says so; the menu still opens.
void TForm2::PopupMenu1Popup() {
    if (!st_.engine || !st_.engine->connected) st_.w.form1->set_status("Соединение не установлено");
}

void TForm2::not_available(const QString& title) {
    st_.prompts().message(
        QStringLiteral("Окно «%1» пока недоступно в этой версии программы.").arg(title));
}

// model_menu_pick decides from the model, the panel state and the slot whether the item goes on.
// When it returns false, no message is shown.
void TForm2::model_window(const QString& title) {
    if (!model_menu_pick(st_.model, st_.pan, slot_)) return;
    not_available(title);
}

void TForm2::N1Click() {
    model_window(QStringLiteral("Настройка прибора"));
}
void TForm2::N2Click() {
    model_window(QStringLiteral("Установка электродов"));
}
void TForm2::N3Click() {
    model_window(QStringLiteral("Калибровка pH и t"));
}

// The slot is stored in the shared thresholds window before the message, so that window knows
// which instrument it was opened for.
void TForm2::N4Click() {
    st_.w.formporog->slot = slot_;
    not_available(QStringLiteral("Настройка визуализации"));
}

void TForm2::N5Click() {
    st_.w.formmnast->slot = slot_;
    not_available(QStringLiteral("Настройка датчиков"));
}

void TForm2::N6Click() {
    st_.w.formclb1->slot = slot_;
    not_available(QStringLiteral("Калибровочная таблица"));
}

void TForm2::N7Click() {
    st_.w.formparam->slot = slot_;
    not_available(QStringLiteral("Параметры"));
}

// The generic menu's visualisation item does exactly what the model menu's one does.
void TForm2::N8Click() {
    N4Click();
}

}  // namespace kalvor::ui
