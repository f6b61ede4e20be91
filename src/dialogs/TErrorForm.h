#pragma once
// The modal error window: a header picture, the message and OK. Reused for every report.

#include <QDialog>

namespace Ui {
class TErrorForm;
}

namespace cofferlane {

class TErrorForm : public QDialog {
    Q_OBJECT
  public:
    explicit TErrorForm(QWidget* parent = nullptr);
    ~TErrorForm() override;

    void SetMessage(const QString& text);
    [[nodiscard]] QString Message() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    Ui::TErrorForm* ui;
};

}  // namespace cofferlane
