#pragma once
// Asks for a folder name; the text starts as "New Folder" and keeps the last one entered.

#include <QDialog>

namespace Ui {
class TNewFolderForm;
}

namespace cofferlane {

class TNewFolderForm : public QDialog {
    Q_OBJECT
  public:
    explicit TNewFolderForm(QWidget* parent = nullptr);
    ~TNewFolderForm() override;
    [[nodiscard]] QString FolderNameText() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    Ui::TNewFolderForm* ui;
};

}  // namespace cofferlane
