#pragma once
// The status line message: it drops in from above, rests for a number of timer ticks and
// drops out below. This class is the state and the tick rule; the status line (TStatusLine)
// owns the timer (DropMessageTimer) and the painting.
//
// With bar height H and rest delay D a message takes H-6 ticks to arrive, rests D+1 ticks
// and takes 17 more to leave (H = 19: 13 + D + 1 + 17 ticks).

#include <QString>
#include <cstdint>

namespace cofferlane {

class StatusMessenger {
  public:
    struct Tick {
        bool repaint = false;
        bool stopTimer = false;
    };

    void Start(const QString& text);
    [[nodiscard]] Tick OnTimer(int barHeight);

    // Where the text's top edge goes: animated, it follows the drop position; otherwise fixed.
    [[nodiscard]] int TextTop(int barHeight, bool animate) const;

    [[nodiscard]] bool Active() const { return m_active; }
    [[nodiscard]] const QString& Text() const { return m_text; }
    [[nodiscard]] std::uint8_t DropPosition() const { return m_dropPosition; }
    [[nodiscard]] std::uint16_t PauseCount() const { return m_pauseCount; }

    std::uint16_t delay = 80;  // "Scrolling Status Message Delay"

  private:
    QString m_text;
    bool m_active = false;
    std::uint8_t m_dropPosition = 0;
    std::uint16_t m_pauseCount = 0;
};

}  // namespace cofferlane
