// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/station/modem_window.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kalvor::ui {

// A top-level window with no parent; CustomizeWindowHint with only the title and close hints
// leaves just a title bar and a close button, and the on-top hint keeps it above the station's
// other windows.
ModemWindow::ModemWindow()
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("Formmodem"));
    setWindowTitle(QStringLiteral("Работа с модемом"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    // Read-only: only log writes to it.
    Memo1->setReadOnly(true);
    BitBtn1 = new QPushButton(QStringLiteral("Повторить набор"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("Положить трубку"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto* l = new QVBoxLayout(this);
    // Stretch 1 gives the log all the extra height when resized; the buttons keep theirs.
    l->addWidget(Memo1, 1);
    l->addLayout(buttons);
    // The buttons only re-emit as signals; whoever listens does the dialling or hanging up.
    connect(BitBtn1, &QPushButton::clicked, this, &ModemWindow::redialRequested);
    connect(BitBtn2, &QPushButton::clicked, this, &ModemWindow::hangUpRequested);
    resize(340, 260);
}

void ModemWindow::log(const QString& line) {
    Memo1->appendPlainText(line);
}

}  // namespace kalvor::ui
