/*
 * Emits idle after a set time without user input. An application-wide event filter restarts a
 * single timer on key, mouse, wheel and touch input. The timer's timeout emits idle unless a modal
 * dialog or popup is active. SetInterval arms the timer; zero or a negative value stops it.
 */
#include "IdleLock.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace cofferlane {

IdleLock::IdleLock(QObject* parent) : QObject(parent), m_timer(new QTimer(this)) {
    m_timer->setObjectName(QStringLiteral("IdleTimer"));
    // A coarse timer may be late by 5% of its interval: a minute on a 20-minute lock.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &IdleLock::IdleTimerTimer);
    qApp->installEventFilter(this);
}

IdleLock::~IdleLock() {
    qApp->removeEventFilter(this);
}

void IdleLock::SetInterval(int ms) {
    if (ms <= 0) {
        m_timer->stop();
        return;
    }
    m_timer->start(ms);
}

void IdleLock::IdleTimerTimer() {
    // The timer repeats, so a timeout skipped here is checked again one interval later.
    if (QApplication::activeModalWidget() != nullptr ||
        QApplication::activePopupWidget() != nullptr)
        return;
    emit idle();
}

bool IdleLock::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
            // Restarted only while active, so input does not arm a stopped lock; start() without
            // an argument keeps the interval.
            if (m_timer->isActive()) m_timer->start();  // the user is here
            break;
        default:
            break;
    }
    // The event is passed on and never consumed.
    return QObject::eventFilter(watched, event);
}

}  // namespace cofferlane
