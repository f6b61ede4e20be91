/*
 * A reusable dialog that reads a folder name. exec returns 1 or 2 depending on which button was
 * pressed, and the text typed last stays in the field for the next show.
 */
#include "TNewFolderForm.h"

#include "Centring.h"
#include "ui_TNewFolderForm.h"

namespace cofferlane {

TNewFolderForm::TNewFolderForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      ui(new Ui::TNewFolderForm) {
    ui->setupUi(this);
    setMinimumWidth(260);
    // exec returns 1 for Button1 and 2 for Button2. The title-bar close button and Escape go
    // through QDialog::reject and return 0, so a caller can tell all three apart.
    connect(ui->Button1, &QPushButton::clicked, this, [this] { done(1); });
    connect(ui->Button2, &QPushButton::clicked, this, [this] { done(2); });
}

TNewFolderForm::~TNewFolderForm() {
    delete ui;
}

QString TNewFolderForm::FolderNameText() const {
    return ui->FolderName->text();
}

void TNewFolderForm::showEvent(QShowEvent* event) {
    // The whole text is selected before the show, so the first key typed replaces the name kept
    // from the previous use.
    ui->FolderName->selectAll();
    QDialog::showEvent(event);
    CentreOnMain(this);
}

}  // namespace cofferlane
