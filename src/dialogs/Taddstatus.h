#pragma once
// The windows the engine shows while it works are each created once and then shown, advanced
// and hidden by the operation that uses them; each centres itself on the main window at every
// show.

#include "ProgressDialog.h"

class QProgressBar;
class QPushButton;

namespace Ui {
class Taddstatus;
}  // namespace Ui

namespace cofferlane {

// Copying into the bank: a header picture and a progress bar (0..100). It and its descendants
// disable the main window while they are up.
class Taddstatus : public ProgressDialog {
    Q_OBJECT
  public:
    explicit Taddstatus(QWidget* parent = nullptr);
    ~Taddstatus() override;
    [[nodiscard]] QProgressBar* ProgressBar() const;
    [[nodiscard]] QPushButton* CancelButton() const override;

    void Begin(const QString& caption) override;
    void Step(int percent) override;

  protected:
    void reject() override;
    void SetPicture(const QString& resource, int clientWidth);
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    Ui::Taddstatus* ui;
};

}  // namespace cofferlane
