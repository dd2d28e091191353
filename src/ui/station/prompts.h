#pragma once
// Message boxes, confirmations and file dialogs of the station. Every window asks through this
// one interface, so that tests answer without a modal loop.
#include <QString>
#include <QStringList>

class QWidget;

namespace kalvor::ui {

class Prompts {
  public:
    virtual ~Prompts() = default;
    // A warning the operator must acknowledge (one OK button).
    virtual void message(const QString& text) = 0;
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
};

// The real dialogs, parented to the window that asks (the active window, else the main
// window) and centred on it.
class QtPrompts : public Prompts {
  public:
    void message(const QString& text) override;
    bool confirm(const QString& text) override;
    QString open_file(const QString& filter, const QString& dir, const QString& proposed) override;
    QString save_file(const QString& filter, const QString& dir, const QString& proposed) override;
    int choose(const QString& text, const QStringList& choices) override;
};

}  // namespace kalvor::ui
