#pragma once
// The windows the engine shows while it works are each created once and then shown, advanced
// and hidden by the operation that uses them; each centres itself on the main window at every
// show.

#include "ProgressDialog.h"

class QProgressBar;
class QPushButton;

namespace Ui {
class TStatus;
}  // namespace Ui

namespace cofferlane {

// A small captioned progress bar: its title is the operation's (the full-file CRC).
class TStatus : public ProgressDialog {
    Q_OBJECT
  public:
    explicit TStatus(QWidget* parent = nullptr);
    ~TStatus() override;
    [[nodiscard]] QProgressBar* ProgressBar() const;
    [[nodiscard]] QPushButton* CancelButton() const override;

    void Begin(const QString& caption) override;
    void Step(int percent) override;

  protected:
    void reject() override;
    void showEvent(QShowEvent* event) override;

  private:
    Ui::TStatus* ui;
};

}  // namespace cofferlane
