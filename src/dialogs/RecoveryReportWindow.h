#pragma once
// The report of a recovery: its totals, the list of what came back and what was lost, and a
// Save button that writes the very text cofferlane-cli prints. A warning icon when anything
// was lost, since the user is about to decide whether the damaged bank may go.

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace cofferlane {

class RecoveryReportWindow : public QDialog {
    Q_OBJECT
  public:
    // `summary` and `details` as the bank layer words them (each line ending in a newline);
    // `chooseSavePath` asks where to save (empty: cancelled); `tellSaveFailed` says why a save
    // failed.
    RecoveryReportWindow(const QString& caption, const QString& summary, const QString& details,
                         bool somethingLost, std::function<QString()> chooseSavePath,
                         std::function<void(const QString&)> tellSaveFailed,
                         QWidget* parent = nullptr);

    // The whole report as saved: the summary, an empty line, the details.
    [[nodiscard]] QString Text() const { return m_summary + u'\n' + m_details; }
    [[nodiscard]] bool ShowsWarning() const noexcept { return m_warning; }
    // Writes Text() as UTF-8; false (and the reason) when it could not be written.
    [[nodiscard]] bool SaveTo(const QString& path, QString* why = nullptr) const;

  private slots:
    void Save();

  private:
    QString m_summary;
    QString m_details;
    bool m_warning;
    std::function<QString()> m_choose;
    std::function<void(const QString&)> m_tellFailed;
};

}  // namespace cofferlane
