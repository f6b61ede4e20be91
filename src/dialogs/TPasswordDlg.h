#pragma once
// Asks for a bank's password, naming the bank. OK leaves "OK" in the dialog result text, Cancel
// and Escape leave "CANCEL"; the password is checked by the command that opens the bank.

#include <QDialog>

namespace Ui {
class TPasswordDlg;
}

namespace cofferlane {

class TPasswordDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TPasswordDlg(QWidget* parent = nullptr);
    ~TPasswordDlg() override;

    // The bank the next shows ask about: its file name in the prompt, its path in the tip.
    void SetBank(const QString& path);
    [[nodiscard]] QString PasswordText() const;
    void WipePassword();

  public slots:
    void OKBtnClick();
    void CancelBtnClick();

  protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

  private:
    Ui::TPasswordDlg* ui;
};

}  // namespace cofferlane
