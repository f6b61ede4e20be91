#pragma once
// Files dropped on the main window from a file manager go into the shown folder as one
// batch of additions; with no bank open, a new bank is made first. A dropped folder is added
// flat after one question about its files and their size. Inside it no symbolic link is
// followed, neither to a file nor to a folder, and what was left out is reported afterwards.
// Drags that carry our own mark started in our own list and are refused.

#include <QObject>
#include <QStringList>
#include <QUrl>

class QMimeData;

namespace cofferlane {

struct CommandContext;
class NewBankCommand;
class AddCommand;

class FileDrop : public QObject {
    Q_OBJECT
  public:
    FileDrop(CommandContext& context, NewBankCommand& newBank, AddCommand& add,
             QObject* parent = nullptr);

    // Whether a drag carrying `data` may be dropped now.
    [[nodiscard]] bool Accepts(const QMimeData* data) const;
    // Takes a drop; false when it is refused. The questions and the work come after the drop
    // event has returned, so the file manager is not kept waiting behind a question.
    bool Drop(const QMimeData* data);

  private:
    void Process(const QList<QUrl>& urls);
    void AddPaths(const QStringList& paths);

    CommandContext& m_ctx;
    NewBankCommand& m_newBank;
    AddCommand& m_add;
};

}  // namespace cofferlane
