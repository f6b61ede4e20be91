#pragma once
// The program's answers to Questions: real message boxes and file dialogs over the main
// window, and its password, new-bank and new-folder dialogs.

#include "Questions.h"

namespace cofferlane {

class TMainForm;

class DialogQuestions : public Questions {
  public:
    explicit DialogQuestions(TMainForm& main) : m_main(main) {}

    void Tell(const QString& caption, const QString& text, Icon icon) override;
    [[nodiscard]] bool AskYesNo(const QString& caption, const QString& text, Icon icon) override;
    [[nodiscard]] std::optional<bool> AskYesNoCancel(const QString& caption, const QString& text,
                                                     Icon icon) override;
    [[nodiscard]] QStringList OpenFiles(const QString& title, const QString& filter,
                                        bool several) override;
    [[nodiscard]] QString SaveFile(const QString& title, const QString& filter,
                                   const QString& proposal, const QString& defaultSuffix) override;
    [[nodiscard]] std::optional<SecureString> Password(const QString& path) override;
    [[nodiscard]] std::optional<NewBankChoice> NewBank() override;
    [[nodiscard]] std::optional<NewBankChoice> NewPassword(
        std::uint16_t currentCipherCode) override;
    [[nodiscard]] std::optional<QString> FolderName() override;

  private:
    TMainForm& m_main;
};

// The UTF-8 bytes of a typed text in a buffer that zeroes itself; the copy Qt made is zeroed.
[[nodiscard]] SecureString ToSecure(const QString& text);

}  // namespace cofferlane
