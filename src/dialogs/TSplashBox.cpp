/*
 * A frameless, always-on-top splash window. It centres itself on the free area of the primary
 * screen and notes the moment it was shown. CloseAfterDelay uses that moment to keep the splash up
 * for a minimum time while the event loop keeps running.
 */
#include "TSplashBox.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QThread>
#include <QTimer>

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
    // The 590x193 picture leaves a 3-pixel border on each side inside the fixed 596x199 window.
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
    // The timer starts at every show, so the delay counts from the latest show.
    m_shown.start();
    QDialog::showEvent(event);
}

void TSplashBox::CloseAfterDelay(int delayMs) {
    // The event loop runs while it waits (the windows paint, the worker reports); nothing
    // spins.
    if (m_shown.isValid() && m_shown.elapsed() <= delayMs) {
        // The timer waits for the remaining time plus 1 ms. For example, with a delay of 1500 ms
        // and 400 ms elapsed, it fires after 1101 ms. If the splash was never shown, or the delay
        // has already passed, it closes at once.
        QEventLoop wait;
        QTimer::singleShot(static_cast<int>(delayMs - m_shown.elapsed()) + 1, &wait,
                           &QEventLoop::quit);
        wait.exec();
    }
    close();
}

}  // namespace cofferlane
