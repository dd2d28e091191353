#include "ui/setup/model_window.h"

#include <QGuiApplication>
#include <QHideEvent>
#include <QScreen>

#include "comm/instrument_cmds.h"
#include "ui/station/controller.h"
#include "ui/station/prompts.h"
#include "ui/station/station.h"
#include "ui/station/window_frame.h"

namespace kalvor::ui {

namespace {
// A quiet second before sending, the block at 4800 baud and the acknowledgement fit well
// within this.
constexpr int kWriteDeadlineMs = 6000;
}  // namespace

ModelWindow::ModelWindow(Station& st, StationController& c, const QString& name,
                         const QString& title, bool PanelShared::*open, bool PanelShared::*close)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint),
      st_(st),
      c_(c),
      open_(open),
      close_(close) {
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
        if (!received_ || !(st_.pan.*open_)) return;
        received_ = false;
        load();
        show_values(true);
        say(QStringLiteral("Прибор %1: настройка прочитана").arg(slot));
    });
    connect(&c_, &StationController::settingsReceived, this, [this](int s) {
        if (s == slot && awaiting_settings_) {
            awaiting_settings_ = false;
            received_ = true;
        }
    });
    connect(&c_, &StationController::engineEvent, this, [this](const EngineEvent& e) {
        if (auto o = watch_.on_event(e)) on_outcome(*o);
    });
    write_deadline_.setSingleShot(true);
    write_deadline_.setInterval(kWriteDeadlineMs);
    connect(&write_deadline_, &QTimer::timeout, this, [this] {
        if (!writing_) return;
        watch_.stop();
        write_ended(CommandOutcome{CommandEnd::NoAnswer, slot, kCmdConfigWrite, 0});
    });
}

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

void ModelWindow::open(int s, bool ask) {
    if (s < 1 || s > kSlots) return;
    if (writing_) {
        // Still waiting for the previous write's outcome: the window shows it as it is.
        show_centred();
        return;
    }
    st_.pan.*close_ = false;
    st_.pan.*open_ = true;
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
    Timer1->start();
    if (ask) ask_read();
}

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
    show_values(false);
    awaiting_settings_ = true;
    received_ = false;
    watch_.start(slot, kCmdSettingsRead);
    c_.post(slot, kCmdSettingsRead);
    say(QStringLiteral("Прибор %1: чтение настройки…").arg(slot));
}

void ModelWindow::onOk() {
    if (slot < 1 || slot > kSlots || writing_) return;
    Tslot next = slot_data();
    if (auto err = store(next)) {
        if (auto* w = findChild<QWidget*>(q(err->control))) w->setFocus();
        c_.showStatus(QStringLiteral("Ошибка ввода"));
        say(QStringLiteral("Ошибка ввода: ") + q(err->message));
        return;
    }
    before_ = slot_data();
    slot_data() = next;
    if (!st_.service_mode || !c_.connected()) {
        // Nothing goes to the instrument: OK saves the object file only.
        if (!st_.save_object || !st_.save_object()) {
            slot_data() = before_;
            say(QStringLiteral("Файл объекта не записан"));
            return;
        }
        const QString why = !st_.service_mode ? QStringLiteral(
                                                    "Сохранено в файле; запись в прибор только в "
                                                    "сервисном режиме")
                                              : QStringLiteral(
                                                    "Сохранено в файле объекта. Соединение не "
                                                    "установлено");
        c_.showStatus(why);
        say(why);
        st_.pan.*close_ = true;
        return;
    }
    writing_ = true;
    OkButton->setEnabled(false);
    watch_.start(slot, kCmdConfigWrite);
    write_deadline_.start();
    c_.post(slot, kCmdConfigWrite);
    say(QStringLiteral("Прибор %1: запись настройки…").arg(slot));
}

void ModelWindow::on_outcome(const CommandOutcome& o) {
    if (o.command == kCmdConfigWrite) return write_ended(o);
    // A read that ended without settings: the value controls stay hidden; the window says why.
    if (o.end != CommandEnd::Done) {
        awaiting_settings_ = false;
        say(q(outcome_text(o)));
    }
}

void ModelWindow::write_ended(const CommandOutcome& o) {
    writing_ = false;
    write_deadline_.stop();
    OkButton->setEnabled(true);
    if (o.end == CommandEnd::Done) {
        // Coefficients the instrument took (electrode set-up, pH and temperature calibration)
        // go into the history.
        c_.recordCoefficients(o.slot, before_, false);
        if (!st_.save_object || !st_.save_object()) {
            say(QStringLiteral("Прибор %1: настройка записана, но файл объекта не записан")
                    .arg(o.slot));
            return;
        }
        say(q(outcome_text(o)));
        st_.pan.*close_ = true;
        return;
    }
    // The instrument did not take the settings: the slot goes back to what the object file
    // holds (its live readings kept), the entries stay in the window for another try.
    Tslot& cur = st_.model.slots[o.slot];
    Tslot back = before_;
    back.val = cur.val;
    cur = back;
    const QString text = q(outcome_text(o)) + QStringLiteral("; файл объекта не изменён");
    say(text);
    if (!isVisible() && o.end != CommandEnd::PortLost) st_.prompts().message(text);
}

QLabel* ModelWindow::label(QWidget* parent, const char* text, int x, int y) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->move(x, y);
    l->adjustSize();
    return l;
}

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

void ModelWindow::show_centred() {
    if (!isVisible()) {
        if (QScreen* s = QGuiApplication::primaryScreen()) centre_on(this, s->availableGeometry());
    }
    show();
    raise();
    activateWindow();
}

void ModelWindow::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    if (e->spontaneous()) return;
    st_.pan.*open_ = false;
    Timer1->stop();
}

}  // namespace kalvor::ui
