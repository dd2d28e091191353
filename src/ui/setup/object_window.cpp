// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/setup/object_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "comm/instrument_cmds.h"
#include "model/install_settings.h"
#include "ui/setup/grid_view.h"
#include "ui/setup/types_master.h"
#include "ui/station/auto_detection.h"
#include "ui/station/controller.h"
#include "ui/station/prompts.h"
#include "ui/station/station.h"
#include "ui/station/window_frame.h"

namespace kalvor::ui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// File filter that onChoosePicture passes to the open-file prompt; only .jpg files are offered as
// the picture.
const char* const kPictureFilter = "Файлы подложки (*.jpg)";
// Window tooltip for a new object or a changed device count (set by createObject and
// onCountChanged), while kHintEdit marks an object edited as it was read (refresh, editObject).
const char* const kHintNew = "СОХР.НАЧ.КОНФ.";
const char* const kHintEdit = "СОХР. КОНФИГ.";

}  // namespace

ObjectWindow::ObjectWindow(Station& st, StationController& c, QWidget* centre_on)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowMinimizeButtonHint),
      st_(st),
      c_(c),
      centre_on_(centre_on) {
    setObjectName(QStringLiteral("Formobj"));
    setWindowTitle(QStringLiteral("Конфигурация объекта"));
    // A blank form gives show_form, called at the end of the constructor, values to show before
    // any object has been read.
    form_ = blank_object_form();

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));

    // "Свойства"
    auto* props = new QWidget;
    props->setObjectName(QStringLiteral("TabSheet1"));
    Editnam = new QLineEdit(props);
    Editnam->setObjectName(QStringLiteral("Editnam"));
    SpinEdit1 = new QSpinBox(props);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    SpinEdit1->setRange(1, 9);
    ComboBod = new QComboBox(props);
    ComboBod->setObjectName(QStringLiteral("ComboBod"));
    // form() stores the combo index, not the text, as the speed, so the item order is the
    // encoding: index 0 is 4800, 3 is 115200.
    ComboBod->addItems({"4800", "9600", "19200", "115200"});
    Editinimod = new QLineEdit(props);
    Editinimod->setObjectName(QStringLiteral("Editinimod"));
    Edittlf = new QLineEdit(props);
    Edittlf->setObjectName(QStringLiteral("Edittlf"));
    ComboNum = new QComboBox(props);
    ComboNum->setObjectName(QStringLiteral("ComboNum"));
    // The dial mode is likewise stored as its index: 0 Pulse, 1 Tone.
    ComboNum->addItems({"Pulse", "Tone"});
    Spinkvo = new QSpinBox(props);
    Spinkvo->setObjectName(QStringLiteral("Spinkvo"));
    // The count sets the grid's height: show_grid is given kvo + 1 rows, row 0 not being an
    // instrument row, so 3 devices give 4 rows.
    Spinkvo->setRange(0, kSlots);
    Image1 = new QLabel(props);
    Image1->setObjectName(QStringLiteral("Image1"));
    // show_preview scales the picture into this fixed 160x110 box, keeping its aspect ratio.
    Image1->setFixedSize(160, 110);
    Image1->setFrameShape(QFrame::Box);
    Image1->setAlignment(Qt::AlignCenter);
    Edit2 = new QLineEdit(props);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    BitBtn3 = new QPushButton(QStringLiteral("Обзор"), props);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    auto* fl = new QFormLayout;
    fl->addRow(QStringLiteral("Название объекта"), Editnam);
    fl->addRow(QStringLiteral("COM"), SpinEdit1);
    fl->addRow(QStringLiteral("Бод"), ComboBod);
    fl->addRow(QStringLiteral("Иниц.модем"), Editinimod);
    fl->addRow(QStringLiteral("Номер телефона"), Edittlf);
    fl->addRow(QStringLiteral("Набор номера"), ComboNum);
    fl->addRow(QStringLiteral("К-во устройств"), Spinkvo);
    auto* pic = new QHBoxLayout;
    pic->addWidget(Edit2, 1);
    pic->addWidget(BitBtn3);
    fl->addRow(QStringLiteral("Подложка"), pic);
    auto* pl = new QVBoxLayout(props);
    pl->addLayout(fl);
    pl->addWidget(Image1, 0, Qt::AlignRight);
    pl->addStretch(1);
    PageControl1->addTab(props, QStringLiteral("Свойства"));

    // "Состав"
    auto* comp = new QWidget;
    comp->setObjectName(QStringLiteral("TabSheet2"));
    // Column 2 holds each row's type name: row_type reads it and setRowType writes it.
    StringGrid1 = make_grid(comp, "StringGrid1", {30, 126, 71, 48, 167});
    StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    BBtnAutoOp = new QPushButton(QStringLiteral("Автоопределение"), comp);
    BBtnAutoOp->setObjectName(QStringLiteral("BBtnAutoOp"));
    // Starts with row 1's hint, the row selected_row answers when nothing is selected.
    BBtnAutoOp->setToolTip(q(detect_hint(1)));
    auto* cl = new QVBoxLayout(comp);
    cl->addWidget(StringGrid1, 1);
    cl->addWidget(BBtnAutoOp, 0, Qt::AlignLeft);
    PageControl1->addTab(comp, QStringLiteral("Состав"));

    master = new TypesMaster(st_);
    // The master reaches the grid only through these two callbacks; a row whose type cell has no
    // item gives an empty string.
    master->selected_row = [this] { return selected_row(); };
    master->row_type = [this](int row) {
        const QTableWidgetItem* item = StringGrid1->item(row, 2);
        return item ? item->text().toStdString() : std::string();
    };
    // Tab index 2; update_access replaces this caption according to the access check.
    PageControl1->addTab(master, QStringLiteral("Доступ закрыт"));

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    LabelState = new QLabel(this);
    LabelState->setObjectName(QStringLiteral("LabelState"));
    LabelState->setWordWrap(true);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(LabelState, 1);
    bottom->addWidget(BitBtn1);
    auto* l = new QVBoxLayout(this);
    l->addWidget(PageControl1, 1);
    l->addLayout(bottom);

    connect(BitBtn1, &QPushButton::clicked, this, &ObjectWindow::onOk);
    connect(BBtnAutoOp, &QPushButton::clicked, this, &ObjectWindow::onAutoDetect);
    connect(BitBtn3, &QPushButton::clicked, this, &ObjectWindow::onChoosePicture);
    // valueChanged also fires when show_form sets the count; onCountChanged ignores those calls
    // through loading_.
    connect(Spinkvo, &QSpinBox::valueChanged, this, &ObjectWindow::onCountChanged);
    connect(StringGrid1, &QTableWidget::currentCellChanged, this,
            [this](int row) { BBtnAutoOp->setToolTip(q(detect_hint(row < 1 ? 1 : row))); });
    connect(StringGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // One entry per loaded type.
        PopupMenu1->clear();
        // Types are numbered from 1 and the menu stops at whichever is smaller of the loaded count
        // and kUsedTypes; the menu is cleared and rebuilt on each request.
        for (int t = 1; t <= st_.model.ntypes && t <= kUsedTypes; ++t) {
            const QString name = q(st_.model.types[t].name);
            PopupMenu1->addAction(name, this, [this, name] { setRowType(name); });
        }
        // For a scroll area the requested position is in viewport coordinates, hence the
        // viewport's mapping to global.
        PopupMenu1->popup(StringGrid1->viewport()->mapToGlobal(p));
    });
    // Changing tabs re-runs the access check, so the master page's caption and access follow the
    // current install settings.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { update_access(); });
    connect(master, &TypesMaster::status, &c_, &StationController::showStatus);
    connect(master, &TypesMaster::inputError, this,
            [this](const QString& t) { LabelState->setText(t); });
    connect(master, &TypesMaster::restartRequired, this, &ObjectWindow::restartRequired);
    // A composition change in the model refreshes just that row, keeping the other entries.
    connect(&c_, &StationController::compositionChanged, this, &ObjectWindow::refreshRow);
    detect_ = new AutoDetection(st_, c_, this);
    connect(detect_, &AutoDetection::placed, this, &ObjectWindow::detectPlaced);
    connect(detect_, &AutoDetection::merged, this, [this](const QList<int>& rows) {
        for (int r : rows) refreshRow(r);
    });
    connect(detect_, &AutoDetection::reading, this, &ObjectWindow::report);
    connect(detect_, &AutoDetection::finished, this, [this](const QString& text) {
        LabelState->setText(QStringLiteral("Автоопределение:\n") + text);
        c_.showStatus(QStringLiteral("Автоопределение завершено"));
    });

    show_form();
    update_access();
    resize(545, 432);
}

// ---- entries ----

ObjectForm ObjectWindow::form() {
    // Starting from form_ carries over every field that has no control here; the controls then
    // overwrite theirs.
    ObjectForm f = form_;
    f.name = Editnam->text().toStdString();
    f.com = SpinEdit1->value();
    f.speed = ComboBod->currentIndex();
    f.modem_init = Editinimod->text().toStdString();
    f.phone = Edittlf->text().toStdString();
    f.dial = ComboNum->currentIndex();
    f.kvo = Spinkvo->value();
    f.podfile = Edit2->text().toStdString();
    read_grid(StringGrid1, f.comp);
    return f;
}

void ObjectWindow::show_form() {
    // While true, onCountChanged ignores the count set below, so filling from form_ is not taken
    // as an operator change.
    loading_ = true;
    Editnam->setText(q(form_.name));
    SpinEdit1->setValue(form_.com);
    ComboBod->setCurrentIndex(form_.speed);
    Editinimod->setText(q(form_.modem_init));
    Edittlf->setText(q(form_.phone));
    ComboNum->setCurrentIndex(form_.dial);
    Spinkvo->setValue(form_.kvo);
    Edit2->setText(q(form_.podfile));
    show_grid(StringGrid1, form_.comp, form_.kvo + 1);
    loading_ = false;
}

int ObjectWindow::selected_row() const {
    // currentRow is -1 with no selection and row 0 holds no instrument; both map to 1.
    const int r = StringGrid1->currentRow();
    return r < 1 ? 1 : r;
}

void ObjectWindow::refresh() {
    // The model is combined with the current entries through object_form, then shown along with
    // the picture named in it.
    form_ = object_form(st_.model, form());
    show_form();
    show_preview(form_.podfile);
    // The object read is the one being edited from now on: OK gives defaults only to slots the
    // operator adds to it, never to its own instruments.
    old_kvo = st_.model.obj.kvo;
    kvo_changed = false;
    setToolTip(QString::fromUtf8(kHintEdit));
    // The freshly shown form becomes the baseline OK and checked compare against.
    note_loaded(form_);
}

void ObjectWindow::refreshRow(int row) {
    // Rows outside 1..kSlots are ignored.
    if (row < 1 || row > kSlots) return;
    // The current entries are taken first so unconfirmed edits in other controls survive the
    // redisplay.
    form_ = form();
    // Only columns 1 to 4 of that row are copied from the model; column 0 keeps what the grid had.
    for (int c = 1; c < 5; ++c) form_.comp.at(c, row) = st_.model.comp[row].cells[c];
    show_form();
}

void ObjectWindow::onCountChanged() {
    if (loading_) return;
    // The grid is resized to the new count while keeping the entries typed so far; kvo_changed
    // then tells OK to give defaults to slots beyond old_kvo.
    form_ = form();
    show_grid(StringGrid1, form_.comp, form_.kvo + 1);
    kvo_changed = true;
    setToolTip(QString::fromUtf8(kHintNew));
}

void ObjectWindow::setRowType(const QString& type) {
    const int row = StringGrid1->currentRow();
    // Row 0 or no selection: the chosen type is dropped.
    if (row < 1) return;
    StringGrid1->setItem(row, 2, new QTableWidgetItem(type));
}

void ObjectWindow::note_loaded(const ObjectForm& baseline) {
    loaded_ = baseline;
    // form_ is what was meant to be shown and form() what the controls returned; the differences
    // name what the controls could not hold and are reported.
    const std::string lost = unkept_text(unkept_entries(form_, form()));
    if (!lost.empty()) report(q(lost));
}

bool ObjectWindow::checked(const ObjectForm& f) {
    // Edits are checked against loaded_, the baseline from the last fill.
    auto e = check_object_edits(f, loaded_, st_.model);
    if (!e) {
        // Success clears any earlier refusal message.
        LabelState->clear();
        return true;
    }
    // On a refusal the window turns to the page of the bad entry, then selects its grid cell or
    // focuses the control whose object name matches e->field, which is why each control gets an
    // object name.
    PageControl1->setCurrentIndex(e->page);
    if (e->col >= 0)
        go_to_cell(StringGrid1, e->col, e->row);
    else if (auto* w = findChild<QWidget*>(q(e->field)))
        w->setFocus();
    report(q(e->text));
    return false;
}

void ObjectWindow::report(const QString& text) {
    // Shown both in the window and on the controller's status line.
    LabelState->setText(text);
    c_.showStatus(text);
}

// ---- opening ----

void ObjectWindow::show_window() {
    // Centred only when not yet visible, so a window the operator has moved stays put; a frame of
    // 1000x800 at (0,0) puts the 545x432 window at (227,184).
    if (!isVisible() && centre_on_) {
        const QRect m = outer_geometry(centre_on_);
        move(m.x() + (m.width() - width()) / 2, m.y() + (m.height() - height()) / 2);
    }
    LabelState->clear();
    show();
    raise();
    update_access();
}

void ObjectWindow::openFor(int s) {
    // Opened for an instrument: its composition row, selected.
    slot = s;
    editObject();
    // The row exists only while s is within 1..kvo, the grid's rows after row 0; then the
    // composition tab is shown with that row's column 1 selected.
    if (s >= 1 && s <= StringGrid1->rowCount() - 1) {
        PageControl1->setCurrentIndex(1);
        StringGrid1->setCurrentCell(s, 1);
    }
}

void ObjectWindow::createObject() {
    form_ = object_form(st_.model, blank_object_form());
    show_form();
    show_preview(form_.podfile);
    // With kvo_changed set and old_kvo 1, OK gives defaults to every slot from 2 up to the count.
    kvo_changed = true;
    old_kvo = 1;
    setToolTip(QString::fromUtf8(kHintNew));
    master->load_first();
    StringGrid1->setCurrentCell(1, 1);
    show_window();
    // Nothing of a new object comes from a file: every entry is checked.
    ObjectForm none = blank_object_form();
    none.kvo = 0;
    note_loaded(none);
}

void ObjectWindow::editObject() {
    form_ = object_form(st_.model, form());
    show_form();
    // The count as read is the reference for the count rule, with no change yet.
    old_kvo = st_.model.obj.kvo;
    kvo_changed = false;
    setToolTip(QString::fromUtf8(kHintEdit));
    master->load_first();
    BBtnAutoOp->setToolTip(q(detect_hint(selected_row())));
    show_window();
    note_loaded(form_);
}

void ObjectWindow::update_access() {
    // The master page's access and its tab caption (index 2) are decided by the install settings
    // and the start arguments.
    const bool open = is_master_access(st_.install, st_.options().args);
    master->set_access(open);
    PageControl1->setTabText(
        2, open ? QStringLiteral("Мастер типов устройств") : QStringLiteral("Доступ закрыт"));
}

void ObjectWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    update_access();
}

void ObjectWindow::closeEvent(QCloseEvent* e) {
    // Closed without OK: the entries stay as they are until the next object read.
    if (end_layout_edit) end_layout_edit();
    e->accept();
}

// ---- commands ----

bool ObjectWindow::saveAs() {
    const ObjectForm f = form();
    if (!checked(f)) {
        // Called from the main menu the window may be hidden; it is shown so the operator sees
        // which entry was refused.
        if (!isVisible()) show_window();
        return false;
    }
    // The entries go into the model before saving, and slots 1..kvo take their names from the
    // composition rows.
    store_object_form(f, st_.model);
    for (int s = 1; s <= st_.model.obj.kvo; ++s) st_.model.slots[s].name = st_.model.comp[s].name();
    // An unset save_as or a refused or failed save returns false and leaves save_pending as it
    // was.
    if (!save_as || !save_as()) return false;
    save_pending = false;
    return true;
}

// Nothing the operator can see differs from the object as it was read.
static bool same_form(const ObjectForm& a, const ObjectForm& b) {
    return a.name == b.name && a.com == b.com && a.speed == b.speed &&
           a.modem_init == b.modem_init && a.phone == b.phone && a.dial == b.dial &&
           a.kvo == b.kvo && a.podfile == b.podfile && a.comp == b.comp;
}

void ObjectWindow::onOk() {
    const ObjectForm f = form();
    if (!checked(f)) return;
    // An object confirmed as it was read is proposed to go back into its own file, not into a
    // new file named after the object.
    const bool own_file = save && !st_.objfile.empty() && !kvo_changed && same_form(f, loaded_);
    // confirm_object_form must see old_kvo before it is updated below, since it decides which
    // slots are new and need defaults.
    confirm_object_form(f, st_.model, old_kvo, kvo_changed);
    form_ = f;
    // The added slots hold their defaults now; a second OK (after a refused file name) adds none.
    old_kvo = st_.model.obj.kvo;
    // The line with the window's settings; a port that cannot be opened is reported and the
    // save goes on.
    Q_EMIT lineSettingsConfirmed();
    // Set before the save attempt so that a refused file name leaves it true and the window stays
    // open with its entries.
    save_pending = true;
    kvo_changed = false;
    if (own_file ? save() : save_as && save_as()) save_pending = false;
    if (save_pending) return;
    // hide() stops any auto-detection run through hideEvent, then the manual placement ends and
    // read_back lays the panels out again.
    hide();
    if (end_layout_edit) end_layout_edit();
    if (read_back) read_back();
}

void ObjectWindow::onAutoDetect() {
    // The line and the composition as the window shows them; the engine fills rows from the
    // selected one up to the count.
    const int row = selected_row();
    ObjectForm f = form();
    // The line and composition shown are stored in the model first, since the detection run starts
    // from the model.
    store_object_form(f, st_.model);
    form_ = f;
    detect_->start(row);
}

void ObjectWindow::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // Hides sent by the window system leave detection running; only hides from code (OK's hide,
    // closing) stop it.
    if (e->spontaneous()) return;
    // OK or closing ends a run still reading; the panels are laid out anew by OK's read.
    detect_->stop();
}

void ObjectWindow::onChoosePicture() {
    const QString name =
        st_.prompts().open_file(QString::fromUtf8(kPictureFilter), q(st_.start_dir), Edit2->text());
    // An empty name means the prompt was cancelled; nothing changes.
    if (name.isEmpty()) return;
    const std::string file = with_picture_extension(name.toStdString());
    Edit2->setText(q(file));
    // The picture goes into the model at once, without waiting for OK, and pictureChosen passes
    // the name on.
    st_.model.obj.podfile = file;
    show_preview(file);
    Q_EMIT pictureChosen(q(file));
}

void ObjectWindow::show_preview(const std::string& file) {
    QImageReader r(q(file));
    const QImage img = r.read();
    // A missing or unreadable file clears the preview.
    if (img.isNull()) {
        Image1->setPixmap(QPixmap());
        return;
    }
    Image1->setPixmap(QPixmap::fromImage(
        img.scaled(Image1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

}  // namespace kalvor::ui
