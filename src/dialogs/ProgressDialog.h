#pragma once
// What every progress window offers the operation that drives it: shown at the start and
// painted at once, advanced, hidden at the end, and a Cancel the user may press. The windows
// differ only in their look and in what they make of a caption or a percentage, so the
// program drives all six through this one shape.

#include <QDialog>

class QPushButton;

namespace cofferlane {

class ProgressDialog : public QDialog {
    Q_OBJECT
  public:
    using QDialog::QDialog;

    // Shows the window, painted at once, with its bar (if it has one) back at 0. Only a window
    // whose title is the operation's takes `caption`.
    virtual void Begin(const QString& caption);
    virtual void Step(int percent);
    void End() { hide(); }
    // The window's Cancel button; null for a window without one.
    [[nodiscard]] virtual QPushButton* CancelButton() const { return nullptr; }

  signals:
    // Cancel was pressed (or Escape); the operation decides what stopping means.
    void cancelRequested();
};

}  // namespace cofferlane
