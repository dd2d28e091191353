#include "ui/station/modem_window.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace kalvor::ui {

ModemWindow::ModemWindow() {
    setObjectName(QStringLiteral("Formmodem"));
    setWindowTitle(QStringLiteral("Модем"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    auto* l = new QVBoxLayout(this);
    l->addWidget(Memo1);
    resize(320, 240);
}

void ModemWindow::log(const QString& line) {
    Memo1->appendPlainText(line);
}

}  // namespace kalvor::ui
