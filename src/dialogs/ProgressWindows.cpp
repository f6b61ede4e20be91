/*
 * Builds the borderless progress windows from their designer forms and handles their showing. Each
 * window centres itself on the main window when shown. The copying window and its two subclasses
 * also disable the main window on show and enable it again on hide, so input to it is blocked only
 * while one is visible. The subclasses reuse the parent's form and swap only its banner, size and
 * title.
 */
#include "ProgressWindows.h"

#include <QIcon>
#include <QShowEvent>

#include "Centring.h"
#include "ui_TStatus.h"
#include "ui_Taddstatus.h"
#include "ui_Tscramblingform.h"

namespace cofferlane {

namespace {

constexpr Qt::WindowFlags kBorderless =
    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

QPixmap Picture(const QString& resource, QSize size) {
    return QIcon(resource).pixmap(size);
}

}  // namespace

// ui is owned here and deleted in the destructor.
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
    // Height stays 69; the picture is 10 px narrower and 40 high, so width 249 gives a 239 by 40
    // picture.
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

Textractstatus::Textractstatus(QWidget* parent) : Taddstatus(parent) {
    setObjectName(QStringLiteral("Textractstatus"));
    // The base constructor has already set up the add form and its banner; this clears that title
    // and replaces the banner at width 268.
    setWindowTitle(QString());
    SetPicture(QStringLiteral(":/pictures/ExtractBanner.svg"), 268);
}

Treindexstatus::Treindexstatus(QWidget* parent) : Taddstatus(parent) {
    setObjectName(QStringLiteral("Treindexstatus"));
    setWindowTitle(QString());
    SetPicture(QStringLiteral(":/pictures/ReindexBanner.svg"), 249);
}

Tscramblingform::Tscramblingform(QWidget* parent)
    : QDialog(parent, kBorderless), ui(new Ui::Tscramblingform) {
    ui->setupUi(this);
    setFixedSize(233, 65);
    SetPicture(QStringLiteral(":/pictures/SealBanner.svg"));
}

Tscramblingform::~Tscramblingform() {
    delete ui;
}

void Tscramblingform::SetPicture(const QString& resource) {
    ui->Image1->setPixmap(Picture(resource, QSize(223, 30)));
}

void Tscramblingform::showEvent(QShowEvent* event) {
    CentreOnMain(this);
    QDialog::showEvent(event);
}

Tdescramblingform::Tdescramblingform(QWidget* parent) : Tscramblingform(parent) {
    setObjectName(QStringLiteral("Tdescramblingform"));
    SetPicture(QStringLiteral(":/pictures/UnsealBanner.svg"));
}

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
