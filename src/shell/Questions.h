#pragma once
// Every question the program puts to the user: message boxes, file and folder dialogs, the
// password and new-bank dialogs. The program answers them with real dialogs (DialogQuestions);
// tests answer them directly.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "cipher/SecureMemory.h"

namespace cofferlane {

class Questions {
  public:
    enum class Icon { None, Information, Warning, Critical, Question };
    struct NewBankChoice {
        std::uint16_t cipherCode = 0;
        SecureString password;
    };
    // What becomes of a name that is already there.
    struct Collision {
        enum class Choice { Replace, KeepBoth, Skip };
        Choice choice = Choice::Skip;
        bool applyToAll = false;  // the same for every later name of the same job
    };

    virtual ~Questions() = default;

    // An OK box.
    virtual void Tell(const QString& caption, const QString& text, Icon icon) = 0;
    // Yes/No; true on Yes.
    [[nodiscard]] virtual bool AskYesNo(const QString& caption, const QString& text, Icon icon) = 0;
    // Yes/No before something is destroyed or replaced: No is the default button.
    [[nodiscard]] virtual bool Confirm(const QString& caption, const QString& text, Icon icon) = 0;
    // Yes/No/Cancel; true on Yes, false on No, nothing on Cancel.
    [[nodiscard]] virtual std::optional<bool> AskYesNoCancel(const QString& caption,
                                                             const QString& text, Icon icon) = 0;

    // A refusal that offers one way on: `offer` is the text of the button that takes it,
    // beside Close. True when the user takes it.
    [[nodiscard]] virtual bool Offer(const QString& caption, const QString& text,
                                     const QString& offer, Icon icon) {
        return AskYesNo(caption, text + QStringLiteral("\n\n") + offer, icon);
    }
    // A report to read: its summary, and the details (one line each) in a box that scrolls,
    // which can be saved as text (the summary, an empty line, the details).
    virtual void Report(const QString& caption, const QString& summary, const QString& details,
                        Icon icon) {
        Tell(caption, summary + QStringLiteral("\n") + details, icon);
    }

    // File dialogs; empty on cancel. `filter` is in Qt's form ("Name (*.ext);;All Files (*)").
    [[nodiscard]] virtual QStringList OpenFiles(const QString& title, const QString& filter,
                                                bool several) = 0;
    // `proposal` is the suggested path; the dialog asks before an existing file is replaced.
    [[nodiscard]] virtual QString SaveFile(const QString& title, const QString& filter,
                                           const QString& proposal,
                                           const QString& defaultSuffix) = 0;
    // As SaveFile, but an existing name is returned without a question: the caller looks at
    // what is there and asks itself (a bank is never replaced by a new one). No fallback to
    // SaveFile: its question would come first.
    [[nodiscard]] virtual QString NewFileName(const QString& title, const QString& filter,
                                              const QString& defaultSuffix) = 0;

    // A folder to put files in; empty on cancel.
    [[nodiscard]] virtual QString Folder(const QString& title, const QString& start) = 0;
    // `name` is already in `where`: Replace, Keep Both or Skip; closing the question skips.
    [[nodiscard]] virtual Collision NameCollision(const QString& name, const QString& where) = 0;

    // The password of the bank at `path`; nothing on cancel.
    [[nodiscard]] virtual std::optional<SecureString> Password(const QString& path) = 0;
    // Cipher and password of a new bank; nothing on cancel.
    [[nodiscard]] virtual std::optional<NewBankChoice> NewBank() = 0;
    // The new password of the open bank, typed twice, and its cipher and mode (those of
    // `currentCipherCode` preselected); nothing on cancel.
    [[nodiscard]] virtual std::optional<NewBankChoice> NewPassword(
        std::uint16_t currentCipherCode) = 0;
    // The name of a new folder; nothing on cancel.
    [[nodiscard]] virtual std::optional<QString> FolderName() = 0;
    // One of the bank's `folders` ("\\" is the root) to move files to; nothing on cancel.
    [[nodiscard]] virtual std::optional<QString> BankFolder(const QString& title,
                                                            const QStringList& folders) = 0;
};

}  // namespace cofferlane
