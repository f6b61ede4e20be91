#pragma once
// The Open files window: every banked file opened with its program, marked when its copy
// holds changes the bank does not, with "Save into bank" and "Close and wipe".

#include <QWidget>

class QListWidget;
class QPushButton;

namespace cofferlane {

class OpenedFiles;

class OpenFilesWindow : public QWidget {
    Q_OBJECT
  public:
    explicit OpenFilesWindow(OpenedFiles& files, QWidget* parent = nullptr);

    [[nodiscard]] QListWidget* List() const { return m_list; }
    [[nodiscard]] QPushButton* SaveButton() const { return m_save; }
    [[nodiscard]] QPushButton* CloseButton() const { return m_close; }

  private:
    void Refill();
    void UpdateButtons();

    OpenedFiles& m_files;
    QListWidget* m_list;
    QPushButton* m_save;
    QPushButton* m_close;
};

}  // namespace cofferlane
