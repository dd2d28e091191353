// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/station/prompts.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

namespace kalvor::ui {

namespace {
QString in_dir(const QString& dir, const QString& proposed) {
    if (proposed.isEmpty()) return dir;
    if (QDir::isAbsolutePath(proposed)) return proposed;
    return QDir(dir).filePath(proposed);
}

QString title() {
    return QApplication::applicationName();
}

// Icons and types of a file dialog told by the name alone. The usual ones open every file of
// the folder shown to guess its type from its first bytes; a process that opens and closes a
// file that way drops its classic locks on it, as on the station's history.
class NameOnlyIcons : public QAbstractFileIconProvider {
  public:
    QIcon icon(IconType t) const override {
        return QApplication::style()->standardIcon(t == Folder || t == Drive ? QStyle::SP_DirIcon
                                                                             : QStyle::SP_FileIcon);
    }
    QIcon icon(const QFileInfo& info) const override { return icon(info.isDir() ? Folder : File); }
    QString type(const QFileInfo& info) const override {
        if (info.isDir()) return QStringLiteral("Папка");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("Файл") : QStringLiteral("Файл ") + suffix;
    }
};

// The station's file dialog: Qt's own (not the desktop's, which reads files as well), with
// the icons above.
QString ask_file(QWidget* parent, const QString& caption, const QString& start,
                 const QString& filter, bool save) {
    static NameOnlyIcons icons;
    QFileDialog d(parent, caption, start, filter);
    d.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontUseCustomDirectoryIcons);
    d.setIconProvider(&icons);
    d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
    return d.selectedFiles().constFirst();
}
}  // namespace

// The nearest shown window at or above `w`: a dialog that has just closed (the period of a
// report, after its OK) still counts as the active window for a moment, and a question
// parented to a hidden window would be stacked as if it had no owner, behind an always-on-top
// window that asked. Its owner asked, so its owner gets the question.
static QWidget* shown_window(QWidget* w) {
    while (w) {
        w = w->window();
        if (w->isVisible()) return w;
        w = w->parentWidget();
    }
    return nullptr;
}

// The window that asks: the one named, else the active one (a panel whose menu was used, a
// set-up window), else the station's main window; a closed dialog hands the question to its
// owner. A dialog parented to it stays above it and every panel, and Qt centres it on it.
QWidget* QtPrompts::asker() const {
    if (QWidget* w = shown_window(asking_window())) return w;
    if (QWidget* w = shown_window(QApplication::activeModalWidget())) return w;
    if (QWidget* w = shown_window(QApplication::activeWindow())) return w;
    // Between a dialog's close and the window system's next focus there is no active window:
    // the one that was active last and is still shown.
    for (auto it = recent_.rbegin(); it != recent_.rend(); ++it)
        if (QWidget* w = shown_window(*it)) return w;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
    return nullptr;
}

QtPrompts::QtPrompts() {
    if (!qApp) return;
    focus_ =
        QObject::connect(qApp, &QApplication::focusChanged, qApp, [this](QWidget*, QWidget* now) {
            if (!now) return;
            QWidget* w = now->window();
            recent_.removeAll(w);
            recent_.removeAll(nullptr);
            recent_.append(w);
            while (recent_.size() > 16) recent_.removeFirst();
        });
}

QtPrompts::~QtPrompts() {
    QObject::disconnect(focus_);
}

void QtPrompts::message(const QString& text) {
    QMessageBox::warning(asker(), title(), text, QMessageBox::Ok);
}

void QtPrompts::inform(const QString& text) {
    QMessageBox::information(asker(), title(), text, QMessageBox::Ok);
}

bool QtPrompts::confirm(const QString& text) {
    return QMessageBox::question(asker(), title(), text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

bool QtPrompts::confirm_destructive(const QString& text) {
    return QMessageBox::question(asker(), title(), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

QString QtPrompts::open_file(const QString& filter, const QString& dir, const QString& proposed) {
    return ask_file(asker(), QStringLiteral("Открыть"), in_dir(dir, proposed), filter, false);
}

QString QtPrompts::save_file(const QString& filter, const QString& dir, const QString& proposed) {
    return ask_file(asker(), QStringLiteral("Сохранить как"), in_dir(dir, proposed), filter, true);
}

int Prompts::choose(const QString&, const QStringList&) {
    return -1;
}

int QtPrompts::choose(const QString& text, const QStringList& choices) {
    QMessageBox box(QMessageBox::Question, title(), text, QMessageBox::NoButton, asker());
    QList<QAbstractButton*> buttons;
    for (const QString& c : choices) buttons << box.addButton(c, QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    if (!buttons.isEmpty()) box.setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    box.exec();
    return static_cast<int>(buttons.indexOf(box.clickedButton()));
}

}  // namespace kalvor::ui
