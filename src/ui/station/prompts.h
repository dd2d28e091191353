// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Message boxes, confirmations and file dialogs of the station. Every window asks through this
// one interface, so that tests answer without a modal loop.
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace kalvor::ui {

class Prompts {
  public:
    virtual ~Prompts() = default;
    // A warning the operator must acknowledge (one OK button).
    virtual void message(const QString& text) = 0;
    // News the operator should see once (what an export wrote); as a warning unless told
    // otherwise.
    virtual void inform(const QString& text) { message(text); }
    // A yes/no question; true for yes.
    virtual bool confirm(const QString& text) = 0;
    // File dialogs: `filter` in the form "Description (*.ext)", the folder to open, the
    // proposed name. An empty answer means the operator cancelled.
    virtual QString open_file(const QString& filter, const QString& dir,
                              const QString& proposed) = 0;
    virtual QString save_file(const QString& filter, const QString& dir,
                              const QString& proposed) = 0;
    // A question answered by one of `choices` (button texts); the index of the one taken, -1
    // when the operator declined them all.
    virtual int choose(const QString& text, const QStringList& choices);
    // A yes/no question whose yes destroys something: "Нет" is the default button.
    virtual bool confirm_destructive(const QString& text) { return confirm(text); }

    // Names the window that asks the questions put while it lives, for a window that asks as
    // it opens, before the window system has made it the active one.
    class AskedBy {
      public:
        AskedBy(Prompts& p, QWidget* w) : p_(p), prev_(p.asking_) { p.asking_ = w; }
        ~AskedBy() { p_.asking_ = prev_; }
        AskedBy(const AskedBy&) = delete;
        AskedBy& operator=(const AskedBy&) = delete;

      private:
        Prompts& p_;
        QWidget* prev_;
    };

  protected:
    QWidget* asking_window() const { return asking_; }

  private:
    QWidget* asking_ = nullptr;
};

// The real dialogs, parented to the window that asks (the one named by AskedBy, else the active
// window, else the main window) and centred on it: the window manager keeps a dialog above the
// window it is transient for, an always-on-top one included.
class QtPrompts : public Prompts {
  public:
    QtPrompts();
    ~QtPrompts() override;
    QtPrompts(const QtPrompts&) = delete;
    QtPrompts& operator=(const QtPrompts&) = delete;
    void message(const QString& text) override;
    void inform(const QString& text) override;
    bool confirm(const QString& text) override;
    QString open_file(const QString& filter, const QString& dir, const QString& proposed) override;
    QString save_file(const QString& filter, const QString& dir, const QString& proposed) override;
    int choose(const QString& text, const QStringList& choices) override;
    bool confirm_destructive(const QString& text) override;

  private:
    QWidget* asker() const;

    QList<QPointer<QWidget>> recent_;  // windows that had the focus, the latest last
    QMetaObject::Connection focus_;
};

}  // namespace kalvor::ui
