#pragma once
// The data of a drag of banked files out of the list. Inside the program it is the very object
// the drag carries, so the list knows its own drag by its type and reads the bank and the
// files from it, and no plaintext is needed for a drop there. Outside the program a drop asks
// for the standard URI list; only then are the copies made, by the provider given here (and
// the drop waits for them).

#include <QMimeData>
#include <QStringList>
#include <functional>
#include <vector>

#include "bank/BankEngine.h"

namespace cofferlane {

class ListDragData : public QMimeData {
    Q_OBJECT
  public:
    // Marks the data of our own drags, also where another program sees it.
    static constexpr const char* kOwnFormat = "application/x-cofferlane-own-drag";

    ListDragData(QString bankPath, std::vector<FileRef> files, std::function<QStringList()> copies);

    // Our own drag's data, or null for anything else (another program's, or our own
    // arriving through the window system from another process).
    [[nodiscard]] static const ListDragData* Of(const QMimeData* data);

    [[nodiscard]] const QString& BankPath() const { return m_bankPath; }
    [[nodiscard]] const std::vector<FileRef>& Files() const { return m_files; }
    // Whether a drop has asked for the URI list, that is, for the copies.
    [[nodiscard]] bool CopiesRequested() const { return m_requested; }

    [[nodiscard]] QStringList formats() const override;
    [[nodiscard]] bool hasFormat(const QString& type) const override;

  protected:
    [[nodiscard]] QVariant retrieveData(const QString& type, QMetaType meta) const override;

  private:
    QString m_bankPath;
    std::vector<FileRef> m_files;
    std::function<QStringList()> m_copies;
    mutable bool m_requested = false;
};

}  // namespace cofferlane
