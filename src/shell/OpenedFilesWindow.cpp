/*
 * Keeps a list widget in step with OpenedFiles. Each copiesChanged rebuilds the rows from
 * Copies(), so a row number is the same index that the Save and Close buttons pass back to
 * OpenedFiles. The window hides itself when the list empties, and it shows itself beside the main
 * window when a copy appears while it is hidden. Button states follow the current row and whether
 * that row's copy differs from what the bank holds.
 */
#include "OpenedFilesWindow.h"

#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "OpenedFiles.h"
#include "QtText.h"
#include "ui_OpenedFilesWindow.h"

namespace cofferlane {

OpenedFilesWindow::OpenedFilesWindow(OpenedFiles& files, QWidget& beside)
    : QWidget(&beside, Qt::Tool), ui(new Ui::OpenedFilesWindow), m_files(files), m_beside(beside) {
    ui->setupUi(this);
    // The buttons are enabled only when the current row indexes a copy, so the row passed here is
    // in range as long as the list still matches Copies().
    connect(ui->SaveIntoBank, &QPushButton::clicked, this,
            [this] { m_files.Save(ui->OpenFilesList->currentRow()); });
    connect(ui->CloseAndWipe, &QPushButton::clicked, this,
            [this] { m_files.Close(ui->OpenFilesList->currentRow()); });
    connect(ui->OpenFilesList, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    // Refill runs before the visibility check so that a window shown here already lists the new
    // copy.
    connect(&m_files, &OpenedFiles::copiesChanged, this, [this] {
        Refill();
        if (m_files.Copies().empty())
            hide();
        else if (!isVisible())
            ShowBeside();
    });
    // Fills the list at once in case copies already exist, but does not show the window; it
    // appears on the next copiesChanged.
    Refill();
}

OpenedFilesWindow::~OpenedFilesWindow() {
    delete ui;
}

QListWidget* OpenedFilesWindow::List() const {
    return ui->OpenFilesList;
}
QPushButton* OpenedFilesWindow::SaveButton() const {
    return ui->SaveIntoBank;
}
QPushButton* OpenedFilesWindow::CloseButton() const {
    return ui->CloseAndWipe;
}

void OpenedFilesWindow::ShowBeside() {
    // m_placed makes the placement happen once only, so later shows keep wherever the user moved
    // the window.
    if (!m_placed) {
        // Beside the main window, not over its list, where the screen has room.
        m_placed = true;
        const QRect main = m_beside.frameGeometry();
        QRect place(main.topRight() + QPoint(8, 0), size());
        if (const QScreen* screen = m_beside.screen()) {
            const QRect room = screen->availableGeometry();
            // If the spot 8 pixels right of the main window sticks out past the screen's right
            // edge, the window goes 8 pixels below the main window's bottom-left instead; both
            // edges are then clamped to the available area.
            if (place.right() > room.right()) place.moveTopLeft(main.bottomLeft() + QPoint(0, 8));
            place.moveRight(std::min(place.right(), room.right()));
            place.moveBottom(std::min(place.bottom(), room.bottom()));
        }
        move(place.topLeft());
    }
    show();
    raise();
}

void OpenedFilesWindow::Refill() {
    QListWidget* list = ui->OpenFilesList;
    // The row is taken before clear, which drops the selection.
    const int row = list->currentRow();
    list->clear();
    for (const OpenedFiles::Copy& copy : m_files.Copies()) {
        auto* item = new QListWidgetItem(
            copy.Changed() ? QStringLiteral("%1  (changed, not saved)").arg(copy.name) : copy.name,
            list);
        item->setToolTip(FromStd(copy.path));
    }
    // Example: row 3 of 4 was selected and a copy went, leaving 3 rows, so clamp(3, 0, 2) selects
    // row 2; with no selection (-1), row 0 is selected.
    if (list->count() > 0) list->setCurrentRow(std::clamp(row, 0, list->count() - 1));
    UpdateButtons();
}

void OpenedFilesWindow::UpdateButtons() {
    const int row = ui->OpenFilesList->currentRow();
    const bool any = row >= 0 && static_cast<std::size_t>(row) < m_files.Copies().size();
    ui->CloseAndWipe->setEnabled(any);
    ui->SaveIntoBank->setEnabled(any && m_files.Copies()[static_cast<std::size_t>(row)].Changed());
}

}  // namespace cofferlane
