#pragma once
// The About box: a picture, the version and a credit text that scrolls slowly upward
// (faster while a mouse button is held on it).

#include <QDialog>

class QTimer;

namespace Ui {
class TAboutForm;
}

namespace cofferlane {

class TAboutForm : public QDialog {
    Q_OBJECT
  public:
    explicit TAboutForm(QWidget* parent = nullptr);
    ~TAboutForm() override;

    [[nodiscard]] static QStringList CreditLines();
    void Timer1Timer();

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

  private:
    Ui::TAboutForm* ui;
    QTimer* m_timer1;
};

}  // namespace cofferlane
