#pragma once
// The Open Files window: every banked file opened with its program, marked when its copy
// holds changes the bank does not, with "Save into bank" and "Close and wipe". It comes up
// beside the main window (its parent) with the first file opened, and goes when the last is
// closed.

#include <QWidget>

class QListWidget;
class QPushButton;

namespace Ui {
class OpenedFilesWindow;
}

namespace cofferlane {

class OpenedFiles;

class OpenedFilesWindow : public QWidget {
    Q_OBJECT
  public:
    OpenedFilesWindow(OpenedFiles& files, QWidget& beside);
    ~OpenedFilesWindow() override;

    // Shows the window, beside the main window the first time, where the screen has room.
    void ShowBeside();

    [[nodiscard]] QListWidget* List() const;
    [[nodiscard]] QPushButton* SaveButton() const;
    [[nodiscard]] QPushButton* CloseButton() const;

  private:
    void Refill();
    void UpdateButtons();

    Ui::OpenedFilesWindow* ui;
    OpenedFiles& m_files;
    QWidget& m_beside;
    bool m_placed = false;
};

}  // namespace cofferlane
