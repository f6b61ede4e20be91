#pragma once
// The changed copies of opened files that a run of the program left when it ended before
// saving them (killed, the session gone, a signal): each copy's note names its bank, the banked
// file and the bytes the bank held. At the next start, before the sweep wipes what killed runs
// left, each changed copy is held so that nothing wipes it, and then offered for saving into
// its bank (the bank is opened, its password asked, as File > Open does). A declined copy is
// wiped; one that could not be saved stays for the next start, and the user is told where.

#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "bank/housekeeping/CopyFolders.h"

namespace cofferlane {

struct CommandContext;
class OpenBankCommand;

class LeftoverCopies : public QObject {
    Q_OBJECT
  public:
    LeftoverCopies(CommandContext& context, OpenBankCommand& openBank, QObject* parent = nullptr);
    ~LeftoverCopies() override;  // lets go of the copies not dealt with

    // Takes hold of every changed copy that no running program holds.
    void Find();
    [[nodiscard]] std::size_t Count() const { return m_found.size(); }
    // Offers the copies found, one after the other; `then` runs once all have been dealt with.
    void Offer(std::function<void()> then);

  private:
    struct Found {
        std::string folder;
        CopyNote note;
    };
    void Next();
    void Save(const Found& found);
    // The copy was dealt with: wiped, or let go of for the next start.
    void Done(const Found& found, bool wipe, const QString& status);

    CommandContext& m_ctx;
    OpenBankCommand& m_openBank;
    std::vector<Found> m_found;
    std::function<void()> m_then;
};

}  // namespace cofferlane
