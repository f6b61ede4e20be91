/*
 * Moves a status message through three phases, arriving, resting and leaving, one step per timer
 * tick. Start resets the counters, and the status line's timer calls OnTimer.
 */
#include "StatusMessenger.h"

namespace cofferlane {

void StatusMessenger::Start(const QString& text) {
    m_text = text;
    m_dropPosition = 0;
    m_pauseCount = 0;
    m_active = true;
}

StatusMessenger::Tick StatusMessenger::OnTimer(int barHeight) {
    Tick tick;
    if (!m_active) return tick;
    if (m_dropPosition < barHeight - 6) {
        ++m_dropPosition;
        tick.repaint = true;
    } else if (m_pauseCount > delay) {
        ++m_dropPosition;
        tick.repaint = true;
    } else {
        ++m_pauseCount;
    }
    // This test runs after the tick's step, so with H = 19 the message ends at position 30, and
    // that same tick both repaints and stops the timer.
    if (m_dropPosition > barHeight + 10) {
        m_active = false;
        tick.repaint = true;
        tick.stopTimer = true;
    }
    return tick;
}

int StatusMessenger::TextTop(int barHeight, bool animate) const {
    return animate ? m_dropPosition - (barHeight - 10) : 3;
}

}  // namespace cofferlane
