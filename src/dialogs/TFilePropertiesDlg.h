#pragma once
// The properties of one banked file: its icon, name, the bank it lies in, its stored size,
// the folder it came from, and its comment, which the user may edit. The dialog only shows
// and edits: the command that opens it stores a changed comment afterwards.

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <cstdint>

namespace Ui {
class TFilePropertiesDlg;
}

namespace cofferlane {

class SealedTextValidator;

// What the dialog shows of a banked file.
struct FileProperties {
    QPixmap icon;          // the file's icon in the list (32 x 32)
    QString fileName;      // the file-name part of the stored name
    QString location;      // the bank's path
    QString size;          // the size text
    QString originalPath;  // the folder the file came from
    QString comment;
    std::uint16_t cipherCode = 0;  // the bank's: how long a comment can be
};

class TFilePropertiesDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TFilePropertiesDlg(QWidget* parent = nullptr);
    ~TFilePropertiesDlg() override;

    void ShowFile(const FileProperties& file);
    [[nodiscard]] QString CommentText() const;
    // The comment differs from the one shown (exact comparison).
    [[nodiscard]] bool CommentChanged() const;
    // Bytes in the bank's code page that a comment may have: its sealed form must fit the
    // record's 200-byte field, and the box never holds more than 200 characters.
    [[nodiscard]] static int CommentLimit(std::uint16_t cipherCode);

  public slots:
    void Button3Click();  // OK
    void Button2Click();  // Cancel

  protected:
    void showEvent(QShowEvent* event) override;
    // While work started from the dialog runs (the dialog is disabled meanwhile), it stays.
    void done(int result) override;

    Ui::TFilePropertiesDlg* ui;

  private:
    SealedTextValidator* m_commentLimit;
    QString m_comment;
};

}  // namespace cofferlane
