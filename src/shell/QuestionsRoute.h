/*
 * Forwards every Questions call unchanged to whichever answerer m_to points at, which starts as
 * the dialogs it was made with. AnswerBy switches it, and null restores the dialogs. Each override
 * returns exactly what the current answerer returns, so a caller cannot tell which one answered.
 * Offer and Report are forwarded as well, not left to the base's fallbacks, so an answerer's own
 * versions of those run.
 */
#pragma once
// The questions every part of the program asks, routed to whoever answers them: the program's
// own dialogs, or what a test puts in their place. The parts keep this one object, so the
// answerer can change after they were made.

#include "Questions.h"

namespace cofferlane {

class QuestionsRoute : public Questions {
  public:
    // m_to is never null: it starts at the dialogs, and AnswerBy replaces null with them.
    explicit QuestionsRoute(Questions& dialogs) : m_dialogs(dialogs), m_to(&dialogs) {}

    // Null routes the questions back to the dialogs.
    void AnswerBy(Questions* answerer) { m_to = answerer != nullptr ? answerer : &m_dialogs; }

    // Each call goes to the answerer chosen at the moment of the call, so a switch between two
    // questions of one job splits them between answerers.
    void Tell(const QString& caption, const QString& text, Icon icon) override {
        m_to->Tell(caption, text, icon);
    }
    [[nodiscard]] bool AskYesNo(const QString& caption, const QString& text, Icon icon) override {
        return m_to->AskYesNo(caption, text, icon);
    }
    [[nodiscard]] bool Confirm(const QString& caption, const QString& text, Icon icon) override {
        return m_to->Confirm(caption, text, icon);
    }
    [[nodiscard]] std::optional<bool> AskYesNoCancel(const QString& caption, const QString& text,
                                                     Icon icon) override {
        return m_to->AskYesNoCancel(caption, text, icon);
    }
    // Without this override the base would turn an offer into an AskYesNo sent through the route,
    // and an answerer's own Offer would never be called.
    [[nodiscard]] bool Offer(const QString& caption, const QString& text, const QString& offer,
                             Icon icon) override {
        return m_to->Offer(caption, text, offer, icon);
    }
    // Likewise, the base Report would reach the answerer only as a Tell with summary and details
    // joined.
    void Report(const QString& caption, const QString& summary, const QString& details,
                Icon icon) override {
        m_to->Report(caption, summary, details, icon);
    }
    [[nodiscard]] QStringList OpenFiles(const QString& title, const QString& filter,
                                        bool several) override {
        return m_to->OpenFiles(title, filter, several);
    }
    [[nodiscard]] QString SaveFile(const QString& title, const QString& filter,
                                   const QString& proposal, const QString& defaultSuffix) override {
        return m_to->SaveFile(title, filter, proposal, defaultSuffix);
    }
    [[nodiscard]] QString NewFileName(const QString& title, const QString& filter,
                                      const QString& defaultSuffix) override {
        return m_to->NewFileName(title, filter, defaultSuffix);
    }
    [[nodiscard]] QString Folder(const QString& title, const QString& start) override {
        return m_to->Folder(title, start);
    }
    [[nodiscard]] Collision NameCollision(const QString& name, const QString& where) override {
        return m_to->NameCollision(name, where);
    }
    [[nodiscard]] std::optional<SecureString> Password(const QString& path) override {
        return m_to->Password(path);
    }
    [[nodiscard]] std::optional<NewBankChoice> NewBank() override { return m_to->NewBank(); }
    [[nodiscard]] std::optional<NewBankChoice> NewPassword(
        std::uint16_t currentCipherCode) override {
        return m_to->NewPassword(currentCipherCode);
    }
    [[nodiscard]] std::optional<QString> FolderName() override { return m_to->FolderName(); }
    [[nodiscard]] std::optional<QString> BankFolder(const QString& title,
                                                    const QStringList& folders) override {
        return m_to->BankFolder(title, folders);
    }

  private:
    // Neither answerer is owned here; both are held by reference or pointer and must outlive the
    // route, or the route must be switched away first.
    Questions& m_dialogs;
    Questions* m_to;
};

}  // namespace cofferlane
