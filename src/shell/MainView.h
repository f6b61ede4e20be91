#pragma once
// What the commands need of the main window: the shown folder and the selection, the status
// line, the settings and language strings, and the error report.

#include <QPixmap>
#include <QString>
#include <exception>
#include <functional>
#include <vector>

#include "bank/BankEngine.h"

namespace cofferlane {

struct Settings;
class LanguageStrings;
class Questions;
class TBankProperties;
class TFilePropertiesDlg;

class MainView {
  public:
    virtual ~MainView() = default;

    [[nodiscard]] virtual QString CurrentFolder() const = 0;
    // The selected banked files, in ascending bank index; folders left out.
    [[nodiscard]] virtual std::vector<BankedFileEntry> SelectedFiles() const = 0;
    // The first selected item when it is a folder; empty otherwise.
    [[nodiscard]] virtual QString SelectedFolder() const = 0;
    // Opens the caption editor on the first selected item.
    virtual void EditSelectedCaption() = 0;
    // Shows `folder` ("\" for the root).
    virtual void ShowFolder(const QString& folder) = 0;
    // The root is shown at the next listing (a new or another bank).
    virtual void ResetFolder() = 0;

    // Message boxes and file dialogs.
    [[nodiscard]] virtual Questions& Ask() const = 0;
    virtual void StatusMessage(const QString& text) = 0;
    virtual void SetPanel0(const QString& text) = 0;
    virtual void ReportError(const std::exception& error) = 0;

    [[nodiscard]] virtual const Settings& Prefs() const = 0;
    [[nodiscard]] virtual const LanguageStrings& Lang() const = 0;
    // The icon stored with each file that is added, made on the GUI thread before the job.
    [[nodiscard]] virtual IconProvider IconsFor(const std::vector<std::string>& sources) = 0;
    // The icon a banked file has in the list (32 x 32).
    [[nodiscard]] virtual QPixmap FileIcon(const BankedFileEntry& entry) = 0;
    // The properties dialogs, created once with the other windows.
    [[nodiscard]] virtual TFilePropertiesDlg* FilePropertiesDialog() const = 0;
    [[nodiscard]] virtual TBankProperties* BankPropertiesDialog() const = 0;
    // A bank was opened (or a new one made), or none is open any more.
    virtual void BankOpened(bool open) = 0;
    // Shows the Preferences dialog modally.
    virtual void ShowPreferences() = 0;
};

}  // namespace cofferlane
