/*
 * A tool-style dialog that lists message lines. Clear empties the list directly. Save asks for a
 * file name and writes the lines through SaveTo, whose exceptions are not caught here.
 */
#include "TMessageWindow.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>

#include "AppError.h"
#include "ui_TMessageWindow.h"

namespace cofferlane {

TMessageWindow::TMessageWindow(QWidget* parent)
    : QDialog(parent, Qt::Tool), ui(new Ui::TMessageWindow) {
    ui->setupUi(this);
    resize(427, 210);
    // Centres the dialog on the primary screen's available area. When there is no primary screen,
    // it stays where Qt puts it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    connect(ui->Button1, &QPushButton::clicked, ui->SHWindow, &QListWidget::clear);
    connect(ui->Button2, &QPushButton::clicked, this, &TMessageWindow::Button2Click);
}

TMessageWindow::~TMessageWindow() {
    delete ui;
}

void TMessageWindow::SaveTo(const QString& path) const {
    QByteArray bytes;
    for (int i = 0; i < ui->SHWindow->count(); ++i)
        bytes += ui->SHWindow->item(i)->text().toLocal8Bit() + "\r\n";
    QSaveFile file(path);
    // QSaveFile replaces the target only when commit succeeds, so a failed save leaves any
    // existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw AppError(QStringLiteral("Unable to write to %1").arg(path).toStdString());
}

void TMessageWindow::Button2Click() {
    QFileDialog dialog(this, QStringLiteral("Select a filename for the saved message log"));
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("TXT"));
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    SaveTo(dialog.selectedFiles().first());
}

}  // namespace cofferlane
