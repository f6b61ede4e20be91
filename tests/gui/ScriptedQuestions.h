#pragma once
// Answers the program's questions directly: each kind of question takes the next answer from
// its own queue, and every question asked is kept for the test to check. An unexpected
// question (an empty queue) is answered as a cancel and counted.

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

#include "Questions.h"

class ScriptedQuestions : public cofferlane::Questions {
  public:
    struct Asked {
        QString kind;  // "tell", "yesno", "confirm", "offer", "report", "yesnocancel", "open",
                       // "save", "newfile", "password", "newbank", "newpassword", "folder",
                       // "choosefolder", "collision", "bankfolder"
        QString caption;
        QString text;            // the box's text, or the dialog's proposal
        Icon icon = Icon::None;  // a report's icon
    };

    std::deque<bool> yesNo;
    std::deque<bool> offers;                      // true takes the offer
    std::deque<std::optional<bool>> yesNoCancel;  // nothing cancels
    std::deque<QStringList> openFiles;
    std::deque<QString> saveFiles;  // "" cancels that dialog
    std::deque<QString> passwords;  // a null QString cancels
    std::deque<std::optional<NewBankChoice>> newBanks;
    std::deque<std::optional<NewBankChoice>> newPasswords;
    std::deque<QString> folderNames;  // a null QString cancels
    std::deque<QString> folders;      // "" cancels that dialog
    std::deque<QString> bankFolders;  // a null QString cancels
    std::deque<Collision> collisions;

    std::vector<Asked> asked;
    int unexpected = 0;
    // Runs as the new-bank question is asked: what another program does meanwhile.
    std::function<void()> whileNewBank;

    [[nodiscard]] QStringList Texts(const QString& kind) const {
        QStringList out;
        for (const Asked& a : asked)
            if (a.kind == kind) out << a.text;
        return out;
    }
    [[nodiscard]] bool AllUsed() const {
        return yesNo.empty() && offers.empty() && yesNoCancel.empty() && openFiles.empty() &&
               saveFiles.empty() && passwords.empty() && newBanks.empty() && newPasswords.empty() &&
               folderNames.empty() && folders.empty() && collisions.empty() && bankFolders.empty();
    }

    void Tell(const QString& caption, const QString& text, Icon) override {
        asked.push_back({"tell", caption, text});
    }
    bool AskYesNo(const QString& caption, const QString& text, Icon) override {
        asked.push_back({"yesno", caption, text});
        return Next(yesNo, false);
    }
    bool Offer(const QString& caption, const QString& text, const QString& offer, Icon) override {
        asked.push_back({"offer", caption, text + "\n[" + offer + "]"});
        return Next(offers, false);
    }
    void Report(const QString& caption, const QString& summary, const QString& details,
                Icon icon) override {
        asked.push_back({"report", caption, summary + "\n" + details, icon});
    }
    // A confirmation takes its answer from the Yes/No queue too.
    bool Confirm(const QString& caption, const QString& text, Icon) override {
        asked.push_back({"confirm", caption, text});
        return Next(yesNo, false);
    }
    QString Folder(const QString& title, const QString& start) override {
        asked.push_back({"choosefolder", title, start});
        return Next(folders, QString());
    }
    // The text is the name asked about.
    Collision NameCollision(const QString& name, const QString& where) override {
        asked.push_back({"collision", where, name});
        return Next(collisions, Collision());
    }
    std::optional<bool> AskYesNoCancel(const QString& caption, const QString& text, Icon) override {
        asked.push_back({"yesnocancel", caption, text});
        return Next(yesNoCancel, std::optional<bool>());
    }
    QStringList OpenFiles(const QString& title, const QString&, bool) override {
        asked.push_back({"open", title, {}});
        return Next(openFiles, QStringList());
    }
    QString SaveFile(const QString& title, const QString&, const QString& proposal,
                     const QString&) override {
        asked.push_back({"save", title, proposal});
        return Next(saveFiles, QString());
    }
    // Answered from the same queue as SaveFile.
    QString NewFileName(const QString& title, const QString&, const QString&) override {
        asked.push_back({"newfile", title, {}});
        return Next(saveFiles, QString());
    }
    std::optional<cofferlane::SecureString> Password(const QString& path) override {
        asked.push_back({"password", {}, path});
        const QString p = Next(passwords, QString());
        if (p.isNull()) return std::nullopt;
        return cofferlane::SecureString(p.toStdString());
    }
    std::optional<NewBankChoice> NewBank() override {
        asked.push_back({"newbank", {}, {}});
        if (whileNewBank) whileNewBank();
        return Next(newBanks, std::optional<NewBankChoice>());
    }
    std::optional<NewBankChoice> NewPassword(std::uint16_t currentCipherCode) override {
        asked.push_back({"newpassword", {}, QString::number(currentCipherCode)});
        return Next(newPasswords, std::optional<NewBankChoice>());
    }
    std::optional<QString> FolderName() override {
        asked.push_back({"folder", {}, {}});
        const QString name = Next(folderNames, QString());
        if (name.isNull()) return std::nullopt;
        return name;
    }

    // The text is the folders offered, one a line.
    std::optional<QString> BankFolder(const QString& title, const QStringList& folders) override {
        asked.push_back({"bankfolder", title, folders.join(u'\n')});
        const QString folder = Next(bankFolders, QString());
        if (folder.isNull()) return std::nullopt;
        return folder;
    }

  private:
    template <class T>
    T Next(std::deque<T>& queue, T fallback) {
        if (queue.empty()) {
            ++unexpected;
            return fallback;
        }
        T value = std::move(queue.front());
        queue.pop_front();
        return value;
    }
};
