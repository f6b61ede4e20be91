#pragma once
// The message-log window: a list of lines with Clear and Save. Nothing adds lines to it; the
// trace lines of the engine are discarded.

#include <QDialog>

namespace Ui {
class TMessageWindow;
}

namespace cofferlane {

class TMessageWindow : public QDialog {
    Q_OBJECT
  public:
    explicit TMessageWindow(QWidget* parent = nullptr);
    ~TMessageWindow() override;

    // Writes the lines, each ended by CR LF. Throws AppError when the file cannot be written.
    void SaveTo(const QString& path) const;

  private:
    void Button2Click();
    Ui::TMessageWindow* ui;
};

}  // namespace cofferlane
