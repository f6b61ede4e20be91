#pragma once
// The splash picture shown while the windows are created. Closing it waits, letting window
// messages run, until "Splash Delay" milliseconds have passed since it was shown.

#include <QDialog>
#include <QElapsedTimer>

namespace Ui {
class TSplashBox;
}

namespace cofferlane {

class TSplashBox : public QDialog {
    Q_OBJECT
  public:
    explicit TSplashBox(QWidget* parent = nullptr);
    ~TSplashBox() override;

    // Closes once `delayMs` have passed since the show.
    void CloseAfterDelay(int delayMs);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    Ui::TSplashBox* ui;
    QElapsedTimer m_shown;
};

}  // namespace cofferlane
