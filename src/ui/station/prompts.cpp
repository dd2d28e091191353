#include "ui/station/prompts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace kalvor::ui {

namespace {
QString in_dir(const QString& dir, const QString& proposed) {
    if (proposed.isEmpty()) return dir;
    if (QDir::isAbsolutePath(proposed)) return proposed;
    return QDir(dir).filePath(proposed);
}
}  // namespace

void QtPrompts::message(const QString& text) {
    QMessageBox::warning(QApplication::activeWindow(), QApplication::applicationDisplayName(), text,
                         QMessageBox::Ok);
}

bool QtPrompts::confirm(const QString& text) {
    return QMessageBox::question(QApplication::activeWindow(),
                                 QApplication::applicationDisplayName(), text,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

QString QtPrompts::open_file(const QString& filter, const QString& dir, const QString& proposed) {
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(),
                                        in_dir(dir, proposed), filter);
}

QString QtPrompts::save_file(const QString& filter, const QString& dir, const QString& proposed) {
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(),
                                        in_dir(dir, proposed), filter);
}

}  // namespace kalvor::ui
