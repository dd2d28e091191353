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

    QTextEdit* Memo1() const;
    QTextEdit* Memo2() const;

    // The first text, line by line, as the window shows it.
    static const QStringList& first_text();
    // The logo, drawn by code.
    static QPixmap logo(int size);

  private:
    std::unique_ptr<Ui::AboutWindow> ui_;
};

}  // namespace kalvor::ui
