#include "TSplashBox.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QThread>

#include "ui_TSplashBox.h"

namespace cofferlane {

TSplashBox::TSplashBox(QWidget* parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ui(new Ui::TSplashBox) {
    ui->setupUi(this);
    setFixedSize(596, 199);
    ui->Image1->setMinimumSize(0, 0);
    ui->Image1->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    ui->Image1->setScaledContents(false);
    ui->Image1->setAlignment(Qt::AlignCenter);
    ui->Image1->setPixmap(QIcon(QStringLiteral(":/pictures/Splash.svg")).pixmap(590, 193));
}

TSplashBox::~TSplashBox() {
    delete ui;
}

void TSplashBox::showEvent(QShowEvent* event) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    m_shown.start();
    QDialog::showEvent(event);
}

void TSplashBox::CloseAfterDelay(int delayMs) {
    // Messages keep running while it waits; a short sleep per pass spares the processor.
    while (m_shown.isValid() && m_shown.elapsed() <= delayMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    close();
}

}  // namespace cofferlane
