/*
 * Builds the modem window as one read-only text area that fills a vertical layout. Each log call
 * adds its line at the end of that text.
 */
#include "ui/Umodem.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace kalvor::ui {

TFormmodem::TFormmodem(Station& st) : st_(st) {
    setObjectName(QStringLiteral("Formmodem"));
    setWindowTitle(QStringLiteral("Модем"));
    // The text area is read-only, so the operator cannot edit it; only log changes what it shows.
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    auto* l = new QVBoxLayout(this);
    l->addWidget(Memo1);
    resize(320, 240);
}

void TFormmodem::log(const QString& line) {
    Memo1->appendPlainText(line);
}

}  // namespace kalvor::ui
