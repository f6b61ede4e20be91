#pragma once
// The windows the engine shows while it works are each created once and then shown, advanced
// and hidden by the operation that uses them; each centres itself on the main window at every
// show.

#include <QDialog>

class QProgressBar;
class QPushButton;

namespace Ui {
class TStatus;
}  // namespace Ui

namespace cofferlane {

// A small captioned progress bar: the full-file CRC and list rebuilding set its caption.
class TStatus : public QDialog {
    Q_OBJECT
  public:
    explicit TStatus(QWidget* parent = nullptr);
    ~TStatus() override;
    [[nodiscard]] QProgressBar* ProgressBar() const;
    [[nodiscard]] QPushButton* CancelButton() const;

  signals:
    // Cancel was pressed (or Escape); the operation decides what stopping means.
    void cancelRequested();

  protected:
    void reject() override;
    void showEvent(QShowEvent* event) override;

  private:
    Ui::TStatus* ui;
};

}  // namespace cofferlane
