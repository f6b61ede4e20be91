#pragma once
// The idle lock's clock: any input to the program (a key, the mouse, the wheel, a touch)
// starts the count again, and a full interval without one emits idle(). A question on the
// screen or an open menu is use too: the clock then just runs another interval.

#include <QObject>

class QTimer;

namespace cofferlane {

class IdleLock : public QObject {
    Q_OBJECT
  public:
    // Watches the input of the whole application for as long as it lives.
    explicit IdleLock(QObject* parent = nullptr);
    ~IdleLock() override;

    // "Lock After Idle Minutes", in milliseconds; 0 stops the clock.
    void SetInterval(int ms);
    [[nodiscard]] QTimer* IdleTimer() const { return m_timer; }
    void IdleTimerTimer();

  signals:
    void idle();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QTimer* m_timer;
};

}  // namespace cofferlane
