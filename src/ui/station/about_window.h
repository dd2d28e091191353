// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The about window: the product logo and two centred read-only texts.
#include <QDialog>
#include <QPixmap>
#include <memory>

namespace Ui {
class AboutWindow;
}

class QTextEdit;

namespace kalvor::ui {

class AboutWindow : public QDialog {
    Q_OBJECT
  public:
    AboutWindow();
    ~AboutWindow() override;

    QTextEdit* Memo1();
    QTextEdit* Memo2();

    // The first text, line by line, as the window shows it.
    static const QStringList& first_text();
    // The logo, drawn by code.
    static QPixmap logo(int size);

    void setVisible(bool visible) override;

  private:
    Ui::AboutWindow& ui();

    std::unique_ptr<Ui::AboutWindow> ui_;
};

}  // namespace kalvor::ui
