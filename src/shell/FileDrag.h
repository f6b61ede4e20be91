#pragma once
// Banked files dragged out of the list to a file manager. The drag starts as soon as the
// gesture asks for it; meanwhile the worker extracts the files into a folder of their own
// (owner-only, one per drag) under the program's temporary folder, under their plain names.
// The drag offers the standard URI list of those copies, and hands it over when the drop
// asks for it: at once if the copies are in place, otherwise once the extraction ends, the
// extraction's progress window and its Cancel up meanwhile. A cancelled or failed extraction
// gives the drop nothing and leaves no copy; so does a drag that ends without a drop.
//
// A file manager copies the files after the drop has returned, so the copies stay until the
// bank is closed or another one opened, or the program ends; then they are wiped and their
// folders removed.

#include <QObject>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "bank/BankEngine.h"

class QMimeData;
class QWidget;

namespace cofferlane {

class BankController;
class Browser;
class TStatusLine;

class FileDrag : public QObject {
    Q_OBJECT
  public:
    // Marks the data of our own drags, so that the window refuses them as drops.
    static constexpr const char* kOwnFormat = "application/x-cofferlane-own-drag";

    FileDrag(BankController& controller, const Browser& browser, TStatusLine& status,
             QObject* parent = nullptr);
    ~FileDrag() override;  // wipes the copies

    // Drags the browser's selected files out of `source` (the widget the gesture was on),
    // through the desktop's drag loop, which returns once the drag is over. Folders are not
    // dragged; nothing happens when no file is selected or another job runs.
    void DragSelection(QWidget* source);
    // The data of a drag of `files`, their extraction begun; what DragSelection hands the
    // drag. Null when there is no file to drag or another job runs.
    [[nodiscard]] std::unique_ptr<QMimeData> Prepare(const std::vector<BankedFileEntry>& files);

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
    class Data;
    struct Copies;
    std::shared_ptr<Copies> Extract(const std::vector<BankedFileEntry>& files);
    void Settle(const std::shared_ptr<Copies>& copies, bool ok, bool cancelled);
    // The drag ended without a drop: its extraction stops and its copies go.
    void Abandon(const std::shared_ptr<Copies>& copies);
    // The copies' paths once they are in place, waiting for the extraction if it still
    // runs; empty when it failed or was cancelled.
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
