// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/setup/model_window.h"

#include <QGuiApplication>
#include <QHideEvent>
#include <QScreen>

#include "comm/instrument_cmds.h"
#include "ui/station/controller.h"
#include "ui/station/instrument_writer.h"
#include "ui/station/prompts.h"
#include "ui/station/station.h"
#include "ui/station/window_frame.h"

namespace kalvor::ui {

// The window stays on top with a fixed size and a close button only. Its InstrumentWriter is a
// child, so it lives as long as the window. Reading works in three steps: ask_read posts the
// command, settingsReceived sets received_, and Timer1, polling every 100 ms, reloads the
// controls.
ModelWindow::ModelWindow(Station& st, StationController& c, const QString& name,
                         const QString& title, ModelWindowKind kind)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint),
      st_(st),
      c_(c),
      kind_(kind),
      writer_(new InstrumentWriter(st, c, this)) {
    setObjectName(name);
    setWindowTitle(title);
    LabelState = new QLabel(this);
    LabelState->setObjectName(QStringLiteral("LabelState"));
    LabelState->setWordWrap(true);
    LabelState->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, [this] {
        // Nothing is done until settings have arrived. Nothing is done either once the window is
        // no longer registered as open for its kind, which hideEvent clears.
        if (!received_ || !st_.model_window_open(kind_)) return;
        received_ = false;
        load();
        show_values(true);
        say(QStringLiteral("Прибор %1: настройка прочитана").arg(slot));
    });
    connect(&c_, &StationController::settingsReceived, this, [this](int s) {
        // Only answers for the window's own slot count, and only while a read it asked for is
        // pending. Anything else is ignored.
        if (s == slot && awaiting_settings_) {
            awaiting_settings_ = false;
            received_ = true;
        }
    });
    // watch_ follows the read command that was started in ask_read and turns its engine events
    // into an outcome.
    connect(&c_, &StationController::engineEvent, this, [this](const EngineEvent& e) {
        if (auto o = watch_.on_event(e)) on_outcome(*o);
    });
    connect(writer_, &InstrumentWriter::ended, this, &ModelWindow::write_ended);
}

bool ModelWindow::writing() const {
    return writer_->waiting();
}

// Looks up the slot's type through findtip and returns a reference into model.types.
const std::string& ModelWindow::type_name() const {
    return st_.model.types[findtip(st_.model, slot)].name;
}

Tslot& ModelWindow::slot_data() {
    return st_.model.slots[slot];
}

void ModelWindow::openFor(int s) {
    open(s, true);
}

void ModelWindow::openWithoutRead(int s) {
    open(s, false);
}

// Slots outside 1..kSlots are ignored. The flags are reset and watch_ is stopped, so a late answer
// to an earlier read is not taken for this opening. The controls are loaded from the object file
// before the optional read is offered.
void ModelWindow::open(int s, bool ask) {
    if (s < 1 || s > kSlots) return;
    // The slot and the entries are kept, so write_ended reports on the write that is still
    // pending.
    if (writer_->waiting()) {
        // Still waiting for the previous write's outcome: the window shows it as it is.
        show_centred();
        return;
    }
    st_.set_model_window_open(kind_, true);
    slot = s;
    awaiting_settings_ = received_ = false;
    watch_.stop();
    setToolTip(QStringLiteral("№ %1").arg(slot));
    set_names(q(slot_data().name.str()), q(type_name()));
    load();
    show_values(true);
    say(QString());
    OkButton->setEnabled(true);
    show_centred();
    // Started on every opening and stopped in hideEvent.
    Timer1->start();
    if (ask) ask_read();
}

// If the operator declines, the controls keep the object file's settings. The Prompts::AskedBy
// scope ends before anything is posted.
void ModelWindow::ask_read() {
    const QString question =
        QStringLiteral("Прочитать настройку прибора %1 ?").arg(q(slot_data().name.str()));
    {
        // Asked as the window opens: the question belongs above this always-on-top window,
        // whichever window the window system still takes for the active one.
        Prompts::AskedBy by(st_.prompts(), this);
        if (!st_.prompts().confirm(question)) return;
    }
    if (!c_.connected()) {
        // Nothing would be sent: the window keeps what the object file holds.
        c_.showStatus(QStringLiteral("Соединение не установлено"));
        say(QStringLiteral("Соединение не установлено: показана настройка из файла объекта"));
        return;
    }
    // The values stay hidden until Timer1 reloads them from the received settings, or until
    // on_outcome reports a failed read.
    show_values(false);
    awaiting_settings_ = true;
    received_ = false;
    // The watch starts before the command is posted, so none of its events are missed.
    watch_.start(slot, kCmdSettingsRead);
    c_.post(slot, kCmdSettingsRead);
    say(QStringLiteral("Прибор %1: чтение настройки…").arg(slot));
}

// store works on a copy of the slot, so a failed check leaves the model unchanged. err->control is
// an object name, which is why every constructor names its controls.
void ModelWindow::onOk() {
    if (slot < 1 || slot > kSlots || writer_->waiting()) return;
    Tslot next = slot_data();
    if (auto err = store(next)) {
        if (auto* w = findChild<QWidget*>(q(err->control))) w->setFocus();
        c_.showStatus(QStringLiteral("Ошибка ввода"));
        say(QStringLiteral("Ошибка ввода: ") + q(err->message));
        return;
    }
    station::WriteRequest w;
    w.slot = slot;
    w.command = kCmdConfigWrite;
    w.next = next;
    w.service_mode = st_.service_mode();
    writer_->write(std::move(w));
    // If the writer is not waiting after write(), the button stays enabled and nothing more is
    // said here.
    if (!writer_->waiting()) return;
    OkButton->setEnabled(false);
    say(QStringLiteral("Прибор %1: запись настройки…").arg(slot));
}

// A read that ends Done is left to settingsReceived and Timer1. Any other end stops the wait for
// settings.
void ModelWindow::on_outcome(const CommandOutcome& o) {
    // A read that ended without settings: the value controls stay hidden; the window says why.
    if (o.end != CommandEnd::Done) {
        awaiting_settings_ = false;
        say(q(outcome_text(o)));
    }
}

// OK is enabled again first, whatever the outcome.
void ModelWindow::write_ended(const station::WriteOutcome& o) {
    using station::WriteEnd;
    OkButton->setEnabled(true);
    const QString text = q(o.text);
    // Coefficients the instrument took (electrode set-up, pH and temperature calibration) go
    // into the history.
    if (o.end == WriteEnd::Written || o.end == WriteEnd::WrittenNotSaved)
        c_.recordCoefficients(o.slot, o.before, false);
    say(text);
    // Only SavedNotSent also goes to the status line.
    if (o.end == WriteEnd::SavedNotSent) c_.showStatus(text);
    // Saved: the window has done its work and closes, its outcome left in the status line
    // and in its own state line for the next opening.
    if (o.saved()) {
        close();
        return;
    }
    // Not taken: the entries stay in the window for another try.
    if (o.end == WriteEnd::NotTaken && !isVisible() && o.answer &&
        o.answer->end != CommandEnd::PortLost)
        st_.prompts().message(text);
}

// The label is sized to its text and gets no object name.
QLabel* ModelWindow::label(QWidget* parent, const char* text, int x, int y) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->move(x, y);
    l->adjustSize();
    return l;
}

// Named panels are raised and unnamed ones sunken. A caption becomes a bold label at (8,6) inside
// the panel, resized after the font change.
QFrame* ModelWindow::panel(QWidget* parent, const char* name, int x, int y, int w, int h,
                           const char* caption) {
    auto* p = new QFrame(parent);
    if (name) p->setObjectName(QString::fromLatin1(name));
    p->setFrameShape(QFrame::Panel);
    p->setFrameShadow(name ? QFrame::Raised : QFrame::Sunken);
    p->setGeometry(x, y, w, h);
    if (caption) {
        QLabel* c = label(p, caption, 8, 6);
        QFont f = c->font();
        f.setBold(true);
        c->setFont(f);
        c->adjustSize();
    }
    return p;
}

void ModelWindow::say(const QString& text) {
    LabelState->setText(text);
}

// Centring on the primary screen's free area happens only when the window is hidden, so a visible
// window the operator moved stays where it is.
void ModelWindow::show_centred() {
    if (!isVisible()) {
        if (QScreen* s = QGuiApplication::primaryScreen()) centre_on(this, s->availableGeometry());
    }
    show();
    raise();
    activateWindow();
}

// A spontaneous hide, which comes from the window system, for example on minimising, keeps the
// window registered as open and Timer1 running. Only a hide by the program or a close clears both.
void ModelWindow::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    if (e->spontaneous()) return;
    st_.set_model_window_open(kind_, false);
    Timer1->stop();
}

}  // namespace kalvor::ui
