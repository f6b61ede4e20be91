/*
 * Runs the About box: it loads the banner picture, hands the credit lines to the scroller and
 * drives the scrolling from one timer. Each show resets the offset to 0 and restarts the timer at
 * the slow rate; each tick moves the text up one pixel. Holding a mouse button on the scroller
 * shortens the interval to 1 ms until release. Ending the dialog through done stops the timer.
 */
#include "TAboutForm.h"

#include <QIcon>
#include <QTimer>

#include "Centring.h"
#include "ui_TAboutForm.h"

namespace cofferlane {

namespace {
// Milliseconds per one-pixel step: 8 pixels a second at rest.
constexpr int kSlowInterval = 125;
}

TAboutForm::TAboutForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(new Ui::TAboutForm),
      m_timer1(new QTimer(this)) {
    ui->setupUi(this);
    setFixedSize(488, 270);
    ui->Image1->setPixmap(QIcon(QStringLiteral(":/pictures/About.svg")).pixmap(470, 130));
    ui->Image1->setScaledContents(false);
    ui->Image1->setAlignment(Qt::AlignCenter);
    ui->Image2->SetLines(CreditLines());
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(kSlowInterval);
    connect(m_timer1, &QTimer::timeout, this, &TAboutForm::Timer1Timer);
    // Press and release come from the scroller's mouse handlers; a 1 ms interval makes the scroll
    // as fast as the timer can fire.
    connect(ui->Image2, &CreditScroller::pressed, this, [this] { m_timer1->setInterval(1); });
    connect(ui->Image2, &CreditScroller::released, this,
            [this] { m_timer1->setInterval(kSlowInterval); });
    connect(ui->Button1, &QPushButton::clicked, this, &QDialog::accept);
}

TAboutForm::~TAboutForm() {
    delete ui;
}

QStringList TAboutForm::CreditLines() {
    return {
        QStringLiteral("Cofferlane"),
        QStringLiteral("a private vault for your files"),
        QString(),
        QStringLiteral("Design and programming"),
        QStringLiteral("the Cofferlane team"),
        QString(),
        QStringLiteral("Ciphers"),
        QStringLiteral("Blowfish, a 64-bit block cipher"),
        QStringLiteral("DES, the Data Encryption Standard"),
        QStringLiteral("four modes: ECB, CBC, CFB and OFB"),
        QString(),
        QStringLiteral("Checksums"),
        QStringLiteral("SHA-1 for the bank key"),
        QStringLiteral("CRC-32 for every banked file"),
        QString(),
        QStringLiteral("Built with"),
        QStringLiteral("C++20 and the Qt toolkit"),
        QStringLiteral("icons from the desktop's icon theme"),
        QString(),
        QStringLiteral("Pictures"),
        QStringLiteral("drawn for Cofferlane"),
        QString(),
        QStringLiteral("Testing"),
        QStringLiteral("everyone who lost a password"),
        QStringLiteral("and told us about it"),
        QString(),
        QStringLiteral("Remember"),
        QStringLiteral("a bank is only as strong"),
        QStringLiteral("as its password"),
        QString(),
        QStringLiteral("Keep a copy of your banks"),
        QStringLiteral("somewhere safe"),
        QString(),
        QStringLiteral("Thank you for using"),
        QStringLiteral("Cofferlane"),
        QString(),
    };
}

void TAboutForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CentreOnMain(this);
    ui->ver->setText(QStringLiteral("Ver 1.04 BETA"));
    // Each showing starts the credits from the top again.
    ui->Image2->SetOffset(0);
    m_timer1->setInterval(kSlowInterval);
    m_timer1->start();
}

void TAboutForm::Timer1Timer() {
    int offset = ui->Image2->Offset() - 1;
    const QFontMetrics fm(ui->Image2->font());
    // Once the 36 lines and one more have left the top, start again from the bottom.
    if (offset < -37 * fm.height()) offset = ui->Image2->height();
    ui->Image2->SetOffset(offset);
}

void TAboutForm::done(int result) {
    // accept and reject both end here, so the timer stops with the box.
    m_timer1->stop();
    QDialog::done(result);
}

}  // namespace cofferlane
