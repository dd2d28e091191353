// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the three set-up windows of the instrument models share (electrode set-up, instrument
// settings, pH and temperature calibration): opening for the instrument of a panel with the
// question whether to read its settings first, the reload when they arrive, and OK, which
// stores the entries, writes them to the instrument and then saves the object file.
//
// OK sends first and saves after the instrument has taken the write: a refused, unanswered or
// cut-off write leaves the object file as it was, the slot as it was, and the entries in the
// window. Outside service mode or without a connection nothing is sent and OK only saves.
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <string>

#include "comm/command_watch.h"
#include "model/device_model.h"
#include "model/model_form.h"
#include "model/panel_layout.h"
#include "station/write_transaction.h"
#include "ui/station/station.h"

namespace kalvor::ui {

class StationController;
class InstrumentWriter;

class ModelWindow : public QWidget {
    Q_OBJECT
  public:
    // `kind` names the window to the station, which keeps whether it is open (one model window
    // at a time).
    ModelWindow(Station& st, StationController& c, const QString& name, const QString& title,
                ModelWindowKind kind);
    int slot = 0;  // the instrument the window is open for

    QTimer* Timer1 = nullptr;         // reloads the window once a settings read has arrived
    QLabel* LabelState = nullptr;     // what became of the read or the write, or a refused entry
    QPushButton* OkButton = nullptr;  // set by the window: Button1 or BitBtn1

    // A configuration write is on its way: OK waits for its outcome.
    bool writing() const;

    // The controls the three windows place as their forms do, at fixed positions.
    // A caption label sized to its text.
    static QLabel* label(QWidget* parent, const char* text, int x, int y);
    // A control named `name`, one line high.
    template <typename W>
    static W* named(W* w, const char* name, int x, int y, int width) {
        w->setObjectName(QString::fromLatin1(name));
        w->setGeometry(x, y, width, 21);
        return w;
    }
    // A raised panel named `name`, with a bold caption at its top left when one is given; a
    // sunken frame when `name` is null.
    static QFrame* panel(QWidget* parent, const char* name, int x, int y, int w, int h,
                         const char* caption = nullptr);
    static QString q(const std::string& s) { return QString::fromStdString(s); }

  public Q_SLOTS:
    // Opens for instrument `slot` and asks whether to read its settings first.
    void openFor(int slot);
    // Opens from the slot as it is, without the question (the screenshot's way in).
    void openWithoutRead(int slot);
    void onOk();

  protected:
    // The type name of the instrument (the dialog context's type).
    const std::string& type_name() const;
    Tslot& slot_data();
    const StationController& controller() const { return c_; }
    // Fills the controls from the slot, with their enabling.
    virtual void load() = 0;
    // Shows or hides the value controls (hidden while a read is awaited).
    virtual void show_values(bool shown) = 0;
    // The labels naming the instrument and its type.
    virtual void set_names(const QString& name, const QString& type) = 0;
    // Stores the entries into `next`; the first refused one, naming its control.
    virtual std::optional<FieldError> store(Tslot& next) = 0;

    void say(const QString& text);
    void hideEvent(QHideEvent* e) override;

  private:
    void open(int slot, bool ask);
    void ask_read();
    void on_outcome(const CommandOutcome& o);
    void write_ended(const station::WriteOutcome& o);
    void show_centred();

    Station& st_;
    StationController& c_;
    ModelWindowKind kind_;
    InstrumentWriter* writer_;        // the write of OK: sent, acknowledged, then saved
    CommandWatch watch_;              // a settings read
    bool awaiting_settings_ = false;  // a read was asked for and has not arrived
    bool received_ = false;           // the settings-received flag Timer1 waits for
};

}  // namespace kalvor::ui
