/*
 * A small fixed-size progress window titled with the operation's caption. Begin resets the bar to
 * 0 of 100, and Step sets the bar to the given value. Cancelling, by button or by Escape, only
 * emits cancelRequested; the operation decides when the window hides.
 */
#include "TStatus.h"

#include <QIcon>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>

#include "Centring.h"
#include "ProgressLook.h"
#include "ui_TStatus.h"

namespace cofferlane {

TStatus::TStatus(QWidget* parent)
    : ProgressDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(new Ui::TStatus) {
    ui->setupUi(this);
    // The button disables itself so that one click sends the request only once. showEvent enables
    // it again for the next operation.
    connect(ui->CancelButton, &QPushButton::clicked, this, [this] {
        ui->CancelButton->setEnabled(false);
        emit cancelRequested();
    });
    setFixedSize(300, 40);
}

TStatus::~TStatus() {
    delete ui;
}

QProgressBar* TStatus::ProgressBar() const {
    return ui->ProgressBar;
}

QPushButton* TStatus::CancelButton() const {
    return ui->CancelButton;
}

void TStatus::Begin(const QString& caption) {
    setWindowTitle(caption);
    // The maximum is set again at each Begin, so Step values are always read as percentages of
    // 100.
    ui->ProgressBar->setMaximum(100);
    ui->ProgressBar->setValue(0);
    ProgressDialog::Begin(caption);
}

void TStatus::Step(int percent) {
    ui->ProgressBar->setValue(percent);
}

void TStatus::reject() {
    // Escape asks to cancel; the window goes when the operation ends.
    emit cancelRequested();
}

void TStatus::showEvent(QShowEvent* event) {
    ui->CancelButton->setEnabled(true);
    CentreOnMain(this);
    QDialog::showEvent(event);
}

}  // namespace cofferlane
