#pragma once
// The new-bank dialog: cipher, mode and the password typed twice, with a plain strength hint
// under them. Blowfish in CBC mode is preselected at every show for a new bank. OK sets the
// dialog result text to "OK" only when the two passwords match, are not empty and fit the
// bank's sealed-password field, and a very short one only after a question.

#include <QDialog>
#include <cstdint>

#include "LanguageText.h"

namespace Ui {
class TNewBankOptions;
}

namespace cofferlane {

class TNewBankOptions : public QDialog {
    Q_OBJECT
  public:
    explicit TNewBankOptions(LanguageText lang, QWidget* parent = nullptr);
    ~TNewBankOptions() override;

    // 85/88/96/98 for Blowfish ECB/CBC/CFB/OFB, 101/104/112/114 for DES.
    [[nodiscard]] std::uint16_t CipherCode() const;
    [[nodiscard]] QString PasswordText() const;
    // Overwrites both password boxes and empties them (forgetting an open bank).
    void WipePasswords();

    // 0: the next shows ask for a new bank (Blowfish, CBC preselected). A cipher code: they ask for
    // the new password of a bank with that code, under the caption "Change Password", with its
    // cipher and mode preselected.
    void SetChangeOf(std::uint16_t currentCipherCode) { m_changeOf = currentCipherCode; }

    // The longest password (in characters of the bank's code page) whose sealed form fits
    // the 250-byte field under the given cipher code.
    [[nodiscard]] static int MaxPasswordLength(std::uint16_t cipherCode);

    // Shorter passwords are taken only after a question.
    static constexpr int kShortPassword = 8;
    // The hint shown under the password: how hard it is to guess, in plain words; empty for
    // an empty password.
    [[nodiscard]] static QString StrengthHint(const QString& password);

  public slots:
    void Button1Click();
    void Button2Click();

  protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

  private:
    void UpdateLimit();
    void UpdateStrength();

    Ui::TNewBankOptions* ui;
    LanguageText m_lang;
    std::uint16_t m_changeOf = 0;
};

}  // namespace cofferlane
