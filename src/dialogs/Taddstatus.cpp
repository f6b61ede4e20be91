#include "Taddstatus.h"

#include <QIcon>
#include <QShowEvent>

#include "Centring.h"
#include "ProgressLook.h"
#include "ui_Taddstatus.h"

namespace cofferlane {

Taddstatus::Taddstatus(QWidget* parent) : QDialog(parent, kBorderless), ui(new Ui::Taddstatus) {
    ui->setupUi(this);
    SetPicture(QStringLiteral(":/pictures/AddBanner.svg"), 249);
}

Taddstatus::~Taddstatus() {
    delete ui;
}

QProgressBar* Taddstatus::ProgressBar() const {
    return ui->ProgressBar;
}

void Taddstatus::SetPicture(const QString& resource, int clientWidth) {
    setFixedSize(clientWidth, 69);
    ui->Image1->setPixmap(Picture(resource, QSize(clientWidth - 10, 40)));
}

void Taddstatus::showEvent(QShowEvent* event) {
    CentreOnMain(this);
    if (QWidget* main = CentringAnchor()) main->setEnabled(false);
    QDialog::showEvent(event);
}

void Taddstatus::hideEvent(QHideEvent* event) {
    if (QWidget* main = CentringAnchor()) main->setEnabled(true);
    QDialog::hideEvent(event);
}

}  // namespace cofferlane
