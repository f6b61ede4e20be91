/*
 * Shows one error message under a banner picture, with an OK button that closes the dialog with
 * result 1. Message() reads the text back. The fixed-size layout makes the window fit its text,
 * which wraps at 560 pixels.
 */
#include "TErrorForm.h"

#include <QIcon>

#include "Centring.h"
#include "ui_TErrorForm.h"

namespace cofferlane {

TErrorForm::TErrorForm(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(new Ui::TErrorForm) {
    ui->setupUi(this);
    setMinimumSize(298, 120);
    ui->Image1->setPixmap(QIcon(QStringLiteral(":/pictures/ErrorBanner.svg")).pixmap(298, 40));
    ui->Image1->setMinimumWidth(298);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    ui->ErrorMessage->setMaximumWidth(560);
    ui->ErrorMessage->setContentsMargins(8, 4, 8, 4);
    ui->ButtonRow->setContentsMargins(8, 0, 8, 8);
    connect(ui->Button2, &QPushButton::clicked, this, [this] { done(1); });
}

TErrorForm::~TErrorForm() {
    delete ui;
}

void TErrorForm::SetMessage(const QString& text) {
    ui->ErrorMessage->setText(text);
}
QString TErrorForm::Message() const {
    return ui->ErrorMessage->text();
}

void TErrorForm::showEvent(QShowEvent* event) {
    // The size is set for the current message before the base show and before CentreOnMain places
    // the window.
    adjustSize();
    QDialog::showEvent(event);
    CentreOnMain(this);
}

}  // namespace cofferlane
