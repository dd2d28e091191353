#pragma once
// The about window (TFormoprog): the product logo and two centred read-only texts.
#include <QDialog>
#include <QPixmap>
#include <memory>

namespace Ui {
class TFormoprog;
}

class QTextEdit;

namespace kalvor::ui {

class TFormoprog : public QDialog {
    Q_OBJECT
  public:
    TFormoprog();
    ~TFormoprog() override;

    QTextEdit* Memo1() const;
    QTextEdit* Memo2() const;

    // The first text, line by line, as the window shows it.
    static const QStringList& first_text();
    // The logo, drawn by code.
    static QPixmap logo(int size);

  private:
    std::unique_ptr<Ui::TFormoprog> ui_;
};

}  // namespace kalvor::ui
