#pragma once
// Banked files dragged out of the list to a file manager. The selected files are extracted on
// the worker into a folder of their own (owner-only, one per drag) under the program's
// temporary folder, under their plain names, and the drag offers those copies for copying as
// the standard URI list. A file manager copies them after the drop has returned, so the
// copies stay until the bank is closed or another one opened, or the program ends; then they
// are wiped and their folders removed.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bank/BankEngine.h"

class QMimeData;

namespace cofferlane {

class BankController;
class TStatusLine;

class FileDrag : public QObject {
    Q_OBJECT
  public:
    // Marks the data of our own drags, so that the window refuses them as drops.
    static constexpr const char* kOwnFormat = "application/x-cofferlane-own-drag";
    using Ready = std::function<void(std::unique_ptr<QMimeData> data)>;

    FileDrag(BankController& controller, TStatusLine& status, QObject* parent = nullptr);
    ~FileDrag() override;  // wipes the copies

    // Extracts `files` on the worker for one drag; `ready` runs on the GUI thread with the
    // drag's data once every copy is in place. False, and nothing done, when there is no file
    // to drag or another job runs.
    bool Prepare(const std::vector<BankedFileEntry>& files, Ready ready);
    // The data of a drag of copies already in place: their URI list and our own mark.
    [[nodiscard]] static std::unique_ptr<QMimeData> MimeFor(const QStringList& paths);

    // The folders that hold copies of earlier drags.
    [[nodiscard]] const std::vector<std::string>& Folders() const { return m_folders; }
    // Wipes every copy and removes the folders, here and now.
    void WipeCopies();
    // The folders were wiped elsewhere (by the closing work on the worker).
    void Forget() { m_folders.clear(); }

  private:
    BankController& m_controller;
    TStatusLine& m_status;
    FileSystem& m_fs;  // outlives the controller, which may go first at exit
    std::vector<std::string> m_folders;
    QString m_bankPath;  // the bank the copies came from
};

}  // namespace cofferlane
