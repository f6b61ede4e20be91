#pragma once
// The properties of the open bank: the file properties dialog with its first page changed
// to show the bank (name, folder, size, number of files, cipher and mode, re-index status, time
// fingerprint and the five-line bank comment) and a second page, Security, with the log of failed
// password attempts. The dialog only shows and edits: the command that opens it writes the changed
// comment lines and a cleared log after OK, and runs the re-index and the password change
// that the dialog asks for.

#include <QDateTime>
#include <QStringList>
#include <array>
#include <cstdint>

#include "TFilePropertiesDlg.h"

namespace Ui {
class TBankProperties;
}

namespace cofferlane {

// The bank's fixed fields, shown again after a re-index or a password change.
struct BankSummary {
    QString fileName;  // the file-name part of the bank's path
    QString folder;    // its folder, with a trailing separator
    QString size;      // the size text of the file found there
    int fileCount = 0;
    bool needsReIndex = false;
    QDateTime created;  // the file's last-write time, local
    std::uint16_t cipherCode = 0;
};

class TBankProperties : public TFilePropertiesDlg {
    Q_OBJECT
  public:
    static constexpr int kLines = 5;
    enum Page { General = 0, Security = 1 };

    explicit TBankProperties(QWidget* parent = nullptr);
    ~TBankProperties() override;

    void ShowBank(const BankSummary& bank);
    // The comment lines (unsealed) and the attempt log slots (oldest first) to edit; also
    // forgets a pending Clear Log.
    void ShowEditables(const std::array<QString, kLines>& comments, const QStringList& attemptLog);
    void ShowPage(Page page);

    // The memo's first five lines; an absent line is empty.
    [[nodiscard]] std::array<QString, kLines> CommentLines() const;
    [[nodiscard]] bool CommentsChanged() const;
    // Clear Log was pressed (the log is cleared in the bank only on OK).
    [[nodiscard]] bool LogCleared() const { return m_logCleared; }
    // The lines of the attempts list as shown.
    [[nodiscard]] QStringList AttemptLines() const;

    // "Blowfish, CBC".
    [[nodiscard]] static QString CipherText(std::uint16_t cipherCode);
    // "Sunday, December, 13, 2026 at 05:07 AM".
    [[nodiscard]] static QString CreatedText(const QDateTime& time);
    // The list's lines for the log slots (oldest first): newest first, numbered from 1.
    [[nodiscard]] static QStringList NumberedAttempts(const QStringList& attemptLog);
    // Bytes in the bank's code page that one comment line may have: its sealed form must fit
    // its 250-byte slot.
    [[nodiscard]] static int LineLimit(std::uint16_t cipherCode);

  public slots:
    void Button5Click();  // Clear Log

  signals:
    void reIndexRequested();         // double click on the bin
    void saveLogRequested();         // Save Log
    void changePasswordRequested();  // Change Password...

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CommentsEdited();

    Ui::TBankProperties* m_parts;
    std::array<QString, kLines> m_comments;
    QString m_acceptedText;  // the memo's last text whose every line fits
    int m_lineLimit = 0;
    bool m_logCleared = false;
};

}  // namespace cofferlane
