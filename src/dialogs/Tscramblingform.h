#pragma once
// The windows the engine shows while it works are each created once and then shown, advanced
// and hidden by the operation that uses them; each centres itself on the main window at every
// show.

#include "ProgressDialog.h"

class QProgressBar;

namespace Ui {
class Tscramblingform;
}  // namespace Ui

namespace cofferlane {

// "please wait" while a whole file is sealed; leaves the main window alone.
class Tscramblingform : public ProgressDialog {
    Q_OBJECT
  public:
    explicit Tscramblingform(QWidget* parent = nullptr);
    ~Tscramblingform() override;

  protected:
    void SetPicture(const QString& resource);
    void showEvent(QShowEvent* event) override;

  private:
    Ui::Tscramblingform* ui;
};

}  // namespace cofferlane
