// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/station/device_panel.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <cstdlib>
#include <cstring>

#include "ui/station/window_frame.h"
#include "ui_device_panel.h"

namespace kalvor::ui {

namespace {
// Under an X11 window manager a panel is announced as a toolbar of the main window: window
// managers give such windows no minimise or maximise (a panel's minimise would otherwise
// iconify the whole station with it).
void mark_as_toolbar(QWidget* w) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* c = x11->connection();
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t toolbar = atom("_NET_WM_WINDOW_TYPE_TOOLBAR");
    if (type == XCB_ATOM_NONE || toolbar == XCB_ATOM_NONE) return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(w->winId()), type,
                        XCB_ATOM_ATOM, 32, 1, &toolbar);
    xcb_flush(c);
}
}  // namespace

namespace {
const QColor kNavy(0, 0, 128);
const QColor kBlue(0, 0, 255);
}  // namespace

DevicePanel::DevicePanel(int slot, QWidget* parent)
    // A tool window of the main window: kept above it by the window manager, below the
    // station's dialogs; a close box only, so a panel can neither be minimised (which would
    // take the whole station with it) nor maximised.
    : QWidget(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::DevicePanel>()),
      slot_(slot) {
    ui_->setupUi(this);
    // The native window exists from creation, so that its frame is known before it is shown.
    create();
    mark_as_toolbar(this);
    setObjectName(QStringLiteral("Form2_%1").arg(slot));
    setToolTip(QStringLiteral("No %1").arg(slot));
    setFixedSize(kPanelWidth, kPanelDesignHeight);

    QFont bold(QStringLiteral("MS Sans Serif"));
    bold.setStyleHint(QFont::SansSerif);
    bold.setPixelSize(13);
    bold.setBold(true);
    QFont value = font();
    value.setPixelSize(12);
    for (int i = 1; i <= kSensors; ++i) {
        QLabel* c = caption(i);
        c->setFont(bold);
        QPalette p = c->palette();
        p.setColor(QPalette::WindowText, panel_caption_blue(i) ? kBlue : kNavy);
        c->setPalette(p);
        field(i)->setFont(value);
    }

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    // Model menu: instrument settings, electrode set-up, calibration, thresholds; generic
    // menu: sensor settings, calibration tables, parameters, thresholds.
    const PanelWindow model[] = {PanelWindow::InstrumentSettings, PanelWindow::ElectrodeSetup,
                                 PanelWindow::PhCalibration, PanelWindow::Thresholds};
    const PanelWindow generic[] = {PanelWindow::SensorSettings, PanelWindow::CalibrationTables,
                                   PanelWindow::Parameters, PanelWindow::Thresholds};
    const auto& model_items = panel_menu_items(PanelMenu::Model);
    const auto& generic_items = panel_menu_items(PanelMenu::Generic);
    for (int k = 0; k < 4; ++k) {
        QAction* a = PopupMenu1->addAction(QString::fromStdString(model_items[k]));
        a->setObjectName(QStringLiteral("N%1").arg(k + 1));
        connect(a, &QAction::triggered, this,
                [this, w = model[k]] { Q_EMIT windowRequested(slot_, w); });
        QAction* b = PopupMenu2->addAction(QString::fromStdString(generic_items[k]));
        b->setObjectName(QStringLiteral("N%1").arg(k + 5));
        connect(b, &QAction::triggered, this,
                [this, w = generic[k]] { Q_EMIT windowRequested(slot_, w); });
    }
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { Q_EMIT modelMenuOpening(slot_); });
}

DevicePanel::~DevicePanel() = default;

QLabel* DevicePanel::caption(int i) const {
    QLabel* const labels[] = {ui_->Label1, ui_->Label2, ui_->Label3, ui_->Label4,
                              ui_->Label5, ui_->Label6, ui_->Label7, ui_->Label8};
    return labels[i - 1];
}

QLineEdit* DevicePanel::field(int i) const {
    QLineEdit* const edits[] = {ui_->Edit1, ui_->Edit2, ui_->Edit3, ui_->Edit4,
                                ui_->Edit5, ui_->Edit6, ui_->Edit7, ui_->Edit8};
    return edits[i - 1];
}

void DevicePanel::set_outer_height(int h) {
    // The layout gives outer heights; the window system's frame lies between the outer and
    // the client height. Before the frame is known the height is applied again once it is.
    outer_height_ = h;
    // A hidden panel has no frame; the one it had when last shown comes back with it.
    const QMargins now = frame_margins(this);
    const QMargins f = now.isNull() ? known_frame_ : now;
    setFixedSize(kPanelWidth, std::max(1, h - f.top() - f.bottom()));
}

int DevicePanel::outer_height() const {
    const QMargins now = frame_margins(this);
    const QMargins f = now.isNull() ? known_frame_ : now;
    return height() + f.top() + f.bottom();
}

void DevicePanel::apply_layout(const PanelLayout& l) {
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
    menu_ = l.menu == PanelMenu::Model ? PopupMenu1 : PopupMenu2;
    set_outer_height(l.height);
}

void DevicePanel::show_state(const PanelState& s) {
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
    setAutoFillBackground(true);
}

bool DevicePanel::field_red(int i) const {
    return field(i)->palette().color(QPalette::Base) == QColor(Qt::red);
}

bool DevicePanel::panel_red() const {
    return palette().color(QPalette::Window) == QColor(Qt::red);
}

void DevicePanel::contextMenuEvent(QContextMenuEvent* e) {
    if (menu_) menu_->popup(e->globalPos());
}

void DevicePanel::paintEvent(QPaintEvent* e) {
    QWidget::paintEvent(e);
    if (!painted_) {
        painted_ = true;
        Q_EMIT firstPainted(slot_);
    }
}

void DevicePanel::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    when_frame_known(this, [this] {
        const bool first = known_frame_.isNull();
        known_frame_ = frame_margins(this);
        if (outer_height_ > 0) set_outer_height(outer_height_);
        if (first) Q_EMIT frameKnown(slot_);
        // Again once the window manager has surely finished mapping: a size request that
        // crosses the mapping can be lost.
        QTimer::singleShot(300, this, [this] {
            if (outer_height_ > 0) set_outer_height(outer_height_);
        });
    });
}

void DevicePanel::setVisible(bool visible) {
    const bool was = isVisible();
    QWidget::setVisible(visible);
    if (isVisible() != was) Q_EMIT shownChanged(slot_, isVisible());
}

}  // namespace kalvor::ui
