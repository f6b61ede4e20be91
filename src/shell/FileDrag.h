#pragma once
// Banked files dragged out of the list. The drag starts as soon as the gesture asks for it and
// carries the bank and the files (ListDragData), so that a drop on a folder of our own list
// moves them there without anything being decrypted. Nothing is extracted until a drop
// outside the program asks for the standard URI list: then the worker extracts the files into
// a folder of their own (owner-only, one per drag) under the program's temporary folder,
// under their plain names, and the drop waits for them, the extraction's progress window and
// its Cancel up meanwhile. A cancelled or failed extraction gives the drop nothing and leaves
// no copy; a drag that ends without a drop, or with a drop inside the program, makes none.
//
// A file manager copies the files after the drop has returned, so the copies stay until the
// bank is closed or another one opened, or the program ends; then they are wiped and their
// folders removed.

#include <QObject>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "ListDragData.h"
#include "bank/BankEngine.h"
class QWidget;

namespace cofferlane {

class BankController;
class Browser;
class TStatusLine;

class FileDrag : public QObject {
    Q_OBJECT
  public:
    // Marks the data of our own drags, so that the window refuses them as drops.
    static constexpr const char* kOwnFormat = ListDragData::kOwnFormat;

    FileDrag(BankController& controller, const Browser& browser, TStatusLine& status,
             QObject* parent = nullptr);
    ~FileDrag() override;  // wipes the copies

    // Drags the browser's selected files out of `source` (the widget the gesture was on),
    // through the desktop's drag loop, which returns once the drag is over. Folders are not
    // dragged; nothing happens when no file is selected or another job runs.
    void DragSelection(QWidget* source);
    // The data of a drag of `files`, nothing extracted yet; what DragSelection hands the
    // drag. Null when there is no file to drag or another job runs.
    [[nodiscard]] std::unique_ptr<ListDragData> Prepare(const std::vector<BankedFileEntry>& files);

    // The folders that hold copies of earlier drags.
    [[nodiscard]] std::vector<std::string> Folders() const;
    // Wipes every copy and removes the folders, here and now.
    void WipeCopies();
    // The folders were wiped elsewhere (by the closing work on the worker).
    void Forget();

  signals:
    // An extraction for a drag has ended, whatever its outcome.
    void copiesSettled();

  private:
    struct Copies;
    std::unique_ptr<ListDragData> MakeData(const std::vector<BankedFileEntry>& files,
                                           std::shared_ptr<Copies>& copies);
    // Starts the extraction of `copies`; false when another job runs.
    bool Extract(const std::shared_ptr<Copies>& copies);
    void Settle(const std::shared_ptr<Copies>& copies, bool ok, bool cancelled);
    // The drag ended without a drop: its extraction stops and its copies go.
    void Abandon(const std::shared_ptr<Copies>& copies);
    // The copies' paths once they are in place, starting the extraction if it has not begun
    // and waiting for it if it runs; empty when it failed or was cancelled.
    [[nodiscard]] QStringList AwaitCopies(const std::shared_ptr<Copies>& copies);
    void Wipe(Copies& copies);

    BankController& m_controller;
    const Browser& m_browser;
    TStatusLine& m_status;
    FileSystem& m_fs;  // outlives the controller, which may go first at exit
    std::vector<std::shared_ptr<Copies>> m_kept;  // copies in place, for drops to take
    QString m_bankPath;                           // the bank the kept copies came from
};

}  // namespace cofferlane
