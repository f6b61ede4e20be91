#include "TStatus.h"

#include <QIcon>
#include <QShowEvent>

#include "Centring.h"
#include "ProgressLook.h"
#include "ui_TStatus.h"

namespace cofferlane {

TStatus::TStatus(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(new Ui::TStatus) {
    ui->setupUi(this);
    setFixedSize(224, 24);
}

TStatus::~TStatus() {
    delete ui;
}

QProgressBar* TStatus::ProgressBar() const {
    return ui->ProgressBar;
}

void TStatus::showEvent(QShowEvent* event) {
    CentreOnMain(this);
    QDialog::showEvent(event);
}

}  // namespace cofferlane
