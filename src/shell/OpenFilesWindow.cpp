/*
 * A tool window that lists the copies OpenedFiles holds and sends its two buttons to
 * OpenedFiles::Save and OpenedFiles::Close with the selected row. The list is rebuilt from
 * Copies() on every copiesChanged. The buttons are re-enabled from the selection each time it or
 * the list changes.
 */
#include "OpenFilesWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "OpenedFiles.h"
#include "QtText.h"

namespace cofferlane {

OpenFilesWindow::OpenFilesWindow(OpenedFiles& files, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_files(files) {
    setObjectName(QStringLiteral("OpenFilesWindow"));
    setWindowTitle(QStringLiteral("Open Files"));
    auto* label = new QLabel(
        QStringLiteral("Banked files open in their programs. Their decrypted copies are wiped "
                       "when you close them, the bank or Cofferlane."),
        this);
    label->setWordWrap(true);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("OpenFilesList"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_save = new QPushButton(QStringLiteral("Save into bank"), this);
    m_save->setObjectName(QStringLiteral("SaveIntoBank"));
    m_close = new QPushButton(QStringLiteral("Close and wipe"), this);
    m_close->setObjectName(QStringLiteral("CloseAndWipe"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    resize(380, 240);

    // The row is passed as it is. With no selection it is -1, which Save and Close ignore.
    connect(m_save, &QPushButton::clicked, this, [this] { m_files.Save(m_list->currentRow()); });
    connect(m_close, &QPushButton::clicked, this, [this] { m_files.Close(m_list->currentRow()); });
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    connect(&m_files, &OpenedFiles::copiesChanged, this, [this] { Refill(); });
    Refill();
}

void OpenFilesWindow::Refill() {
    const int row = m_list->currentRow();
    m_list->clear();
    for (const OpenedFiles::Copy& copy : m_files.Copies()) {
        auto* item = new QListWidgetItem(
            copy.Changed() ? QStringLiteral("%1  (changed, not saved)").arg(copy.name) : copy.name,
            m_list);
        item->setToolTip(FromStd(copy.path));
    }
    // The old row is clamped into the new list. If the last of three rows was selected and
    // removed, the selection moves to row 1; with no selection before (-1), row 0 is selected.
    if (m_list->count() > 0) m_list->setCurrentRow(std::clamp(row, 0, m_list->count() - 1));
    UpdateButtons();
}

void OpenFilesWindow::UpdateButtons() {
    const int row = m_list->currentRow();
    // The row is checked against Copies() rather than the list count, so Copies()[row] below stays
    // in range.
    const bool any = row >= 0 && static_cast<std::size_t>(row) < m_files.Copies().size();
    m_close->setEnabled(any);
    m_save->setEnabled(any && m_files.Copies()[static_cast<std::size_t>(row)].Changed());
}

}  // namespace cofferlane
