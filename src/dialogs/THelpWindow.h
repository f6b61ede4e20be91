#pragma once
// The help window: the shipped help pages with their contents, a keyword search over the
// pages' keywords and text, and a page on using help.

#include <QDialog>

namespace Ui {
class THelpWindow;
}

namespace cofferlane {

class THelpWindow : public QDialog {
    Q_OBJECT
  public:
    explicit THelpWindow(QString helpDir, QWidget* parent = nullptr);
    ~THelpWindow() override;

    void ShowContents();
    void ShowSearch(const QString& keyword);
    void ShowHelpOnHelp();
    // One page, by its file name ("settings.html").
    void ShowTopic(const QString& page);
    // The same over a modal dialog, which would block the window otherwise: modal itself
    // until it is closed.
    void ShowTopicModal(const QString& page);

    // Titles of the pages that match a keyword (case-insensitive), in file-name order.
    [[nodiscard]] QStringList Search(const QString& keyword) const;

  private:
    void Open(const QString& page);
    void SetPage(const QString& page);
    void RunSearch();

    Ui::THelpWindow* ui;
    QString m_dir;
};

}  // namespace cofferlane
