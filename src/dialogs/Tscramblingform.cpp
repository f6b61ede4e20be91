/*
 * A fixed 233x65 borderless wait window with a banner picture and no cancel button. It centres on
 * the main window at every show and, unlike the add window, never disables the main window.
 */
#include "Tscramblingform.h"

#include <QIcon>
#include <QShowEvent>

#include "Centring.h"
#include "ProgressLook.h"
#include "ui_Tscramblingform.h"

namespace cofferlane {

Tscramblingform::Tscramblingform(QWidget* parent)
    : ProgressDialog(parent, kBorderless), ui(new Ui::Tscramblingform) {
    ui->setupUi(this);
    setFixedSize(233, 65);
    SetPicture(QStringLiteral(":/pictures/SealBanner.svg"));
}

Tscramblingform::~Tscramblingform() {
    delete ui;
}

// The picture is 223x30, which is 10 pixels narrower than the window.
void Tscramblingform::SetPicture(const QString& resource) {
    ui->Image1->setPixmap(Picture(resource, QSize(223, 30)));
}

void Tscramblingform::showEvent(QShowEvent* event) {
    CentreOnMain(this);
    QDialog::showEvent(event);
}

}  // namespace cofferlane
