#pragma once
// The program's answers to Questions: real message boxes and file dialogs over the main
// window, and its password, new-bank and new-folder dialogs, which it owns. A typed password
// is taken out of its dialog at once and the dialog wiped; WipeSecrets wipes them all again
// when the bank is let go.

#include <functional>

#include "Questions.h"

class QWidget;

namespace cofferlane {

class TNewBankOptions;
class TNewFolderForm;
class TPasswordDlg;

class DialogQuestions : public Questions {
  public:
    explicit DialogQuestions(QWidget& window) : m_window(window) {}
    ~DialogQuestions() override;
    DialogQuestions(const DialogQuestions&) = delete;
    DialogQuestions& operator=(const DialogQuestions&) = delete;

    // The dialogs, each made once in the start-up order; `text` gives language string N.
    void CreateNewFolderForm();
    void CreateNewBankOptions(std::function<QString(int)> text);
    void CreatePasswordDlg();
    [[nodiscard]] TNewFolderForm* NewFolderForm() const { return m_newFolderForm; }
    [[nodiscard]] TNewBankOptions* NewBankOptions() const { return m_newBankOptions; }
    [[nodiscard]] TPasswordDlg* PasswordDlg() const { return m_passwordDlg; }
    void WipeSecrets();

    void Tell(const QString& caption, const QString& text, Icon icon) override;
    [[nodiscard]] bool AskYesNo(const QString& caption, const QString& text, Icon icon) override;
    [[nodiscard]] bool Offer(const QString& caption, const QString& text, const QString& offer,
                             Icon icon) override;
    void Report(const QString& caption, const QString& summary, const QString& details,
                Icon icon) override;
    [[nodiscard]] bool Confirm(const QString& caption, const QString& text, Icon icon) override;
    [[nodiscard]] std::optional<bool> AskYesNoCancel(const QString& caption, const QString& text,
                                                     Icon icon) override;
    [[nodiscard]] QStringList OpenFiles(const QString& title, const QString& filter,
                                        bool several) override;
    [[nodiscard]] QString SaveFile(const QString& title, const QString& filter,
                                   const QString& proposal, const QString& defaultSuffix) override;
    [[nodiscard]] QString NewFileName(const QString& title, const QString& filter,
                                      const QString& defaultSuffix) override;
    [[nodiscard]] QString Folder(const QString& title, const QString& start) override;
    [[nodiscard]] Collision NameCollision(const QString& name, const QString& where) override;
    [[nodiscard]] std::optional<SecureString> Password(const QString& path) override;
    [[nodiscard]] std::optional<NewBankChoice> NewBank() override;
    [[nodiscard]] std::optional<NewBankChoice> NewPassword(
        std::uint16_t currentCipherCode) override;
    [[nodiscard]] std::optional<QString> FolderName() override;
    [[nodiscard]] std::optional<QString> BankFolder(const QString& title,
                                                    const QStringList& folders) override;

  private:
    [[nodiscard]] QString AskSaveFile(const QString& title, const QString& filter,
                                      const QString& proposal, const QString& defaultSuffix,
                                      bool confirmOverwrite);
    QWidget& m_window;
    TNewFolderForm* m_newFolderForm = nullptr;
    TNewBankOptions* m_newBankOptions = nullptr;
    TPasswordDlg* m_passwordDlg = nullptr;
};

// The UTF-8 bytes of a typed text in a buffer that zeroes itself; the copy Qt made is zeroed.
[[nodiscard]] SecureString ToSecure(const QString& text);

}  // namespace cofferlane
