/*
 * A password prompt whose outcome is the text left by DialogResult::Set. OK and Cancel each set
 * that text before closing the dialog. Escape is routed to CancelBtnClick by the reject override,
 * so it leaves the same result as Cancel. The field is emptied at every show and can also be wiped
 * on demand.
 */
#include "TPasswordDlg.h"

#include <QFileInfo>

#include "Centring.h"
#include "DialogResult.h"
#include "ui_TPasswordDlg.h"

namespace cofferlane {

// The flags give a title bar with no close button, so the dialog is left by OK, Cancel or Escape.
TPasswordDlg::TPasswordDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(new Ui::TPasswordDlg) {
    ui->setupUi(this);
    setMinimumWidth(260);
    connect(ui->OKBtn, &QPushButton::clicked, this, &TPasswordDlg::OKBtnClick);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &TPasswordDlg::CancelBtnClick);
}

TPasswordDlg::~TPasswordDlg() {
    delete ui;
}

void TPasswordDlg::SetBank(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    // A file name is shown as it is, never read as markup.
    ui->Label1->setTextFormat(Qt::PlainText);
    // For example, "/data/Coffer.bank" gives "Enter the password of Coffer.bank:". A path that
    // ends in a slash has no file name and gets the generic prompt.
    ui->Label1->setText(name.isEmpty() ? QStringLiteral("Enter password:")
                                       : QStringLiteral("Enter the password of %1:").arg(name));
    ui->Label1->setToolTip(path);
}

QString TPasswordDlg::PasswordText() const {
    return ui->Password->text();
}

// The text is first replaced with 54 spaces and only then cleared.
void TPasswordDlg::WipePassword() {
    ui->Password->setText(QString(54, u' '));
    ui->Password->clear();
}

void TPasswordDlg::showEvent(QShowEvent* event) {
    ui->Password->clear();
    ui->Password->setFocus();
    QDialog::showEvent(event);
    CentreOnMain(this);
}

void TPasswordDlg::OKBtnClick() {
    DialogResult::Set(QStringLiteral("OK"));
    accept();
}

void TPasswordDlg::CancelBtnClick() {
    DialogResult::Set(QStringLiteral("CANCEL"));
    // This calls the base reject directly: the reject override calls this slot, so calling
    // reject() here would recurse.
    QDialog::reject();
}

void TPasswordDlg::reject() {
    CancelBtnClick();
}

}  // namespace cofferlane
