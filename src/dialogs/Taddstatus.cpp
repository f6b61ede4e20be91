/*
 * A borderless progress window with a banner picture. The extract and reindex windows build on it
 * and only swap the picture and width. While shown, it disables the widget that CentringAnchor
 * returns and enables it again when hidden. Cancelling, by button or by Escape, only emits
 * cancelRequested.
 */
#include "Taddstatus.h"

#include <QIcon>
#include <QPushButton>
#include <QShowEvent>

#include "Centring.h"
#include "ProgressLook.h"
#include "ui_Taddstatus.h"

namespace cofferlane {

Taddstatus::Taddstatus(QWidget* parent)
    : ProgressDialog(parent, kBorderless), ui(new Ui::Taddstatus) {
    ui->setupUi(this);
    // The button disables itself so that one click sends the request only once. showEvent enables
    // it again at the next show.
    connect(ui->CancelButton, &QPushButton::clicked, this, [this] {
        ui->CancelButton->setEnabled(false);
        emit cancelRequested();
    });
    SetPicture(QStringLiteral(":/pictures/AddBanner.svg"), 249);
}

Taddstatus::~Taddstatus() {
    delete ui;
}

QProgressBar* Taddstatus::ProgressBar() const {
    return ui->ProgressBar;
}

QPushButton* Taddstatus::CancelButton() const {
    return ui->CancelButton;
}

void Taddstatus::Begin(const QString& caption) {
    ui->ProgressBar->setValue(0);
    ProgressDialog::Begin(caption);
}

void Taddstatus::Step(int percent) {
    ui->ProgressBar->setValue(percent);
}

void Taddstatus::reject() {
    // Escape asks to cancel; the window goes when the operation ends.
    emit cancelRequested();
}

// The height is fixed at 86. The picture is 10 pixels narrower than the window and 40 pixels high;
// for example, a width of 249 gives a 239x40 picture.
void Taddstatus::SetPicture(const QString& resource, int clientWidth) {
    setFixedSize(clientWidth, 86);
    ui->Image1->setPixmap(Picture(resource, QSize(clientWidth - 10, 40)));
}

void Taddstatus::showEvent(QShowEvent* event) {
    ui->CancelButton->setEnabled(true);
    CentreOnMain(this);
    // Disabling here and enabling in hideEvent pair up on every show and hide. Nothing is changed
    // when there is no anchor.
    if (QWidget* main = CentringAnchor()) main->setEnabled(false);
    QDialog::showEvent(event);
}

void Taddstatus::hideEvent(QHideEvent* event) {
    if (QWidget* main = CentringAnchor()) main->setEnabled(true);
    QDialog::hideEvent(event);
}

}  // namespace cofferlane
