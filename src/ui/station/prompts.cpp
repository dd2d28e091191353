#include "ui/station/prompts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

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
}  // namespace

// The window that asks: the one named, else the active one (a panel whose menu was used, a
// set-up window), else the station's main window. A dialog parented to it stays above it and
// every panel, and Qt centres it on it.
QWidget* QtPrompts::asker() const {
    if (QWidget* w = asking_window(); w && w->isVisible()) return w->window();
    if (QWidget* w = QApplication::activeWindow()) return w;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
    return nullptr;
}

void QtPrompts::message(const QString& text) {
    QMessageBox::warning(asker(), title(), text, QMessageBox::Ok);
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
    return QFileDialog::getOpenFileName(asker(), QStringLiteral("Открыть"), in_dir(dir, proposed),
                                        filter);
}

QString QtPrompts::save_file(const QString& filter, const QString& dir, const QString& proposed) {
    return QFileDialog::getSaveFileName(asker(), QStringLiteral("Сохранить как"),
                                        in_dir(dir, proposed), filter);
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
