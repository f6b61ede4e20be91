#pragma once
// The main window: start-up and shutdown with the settings, the status line and the error
// report, the bank browser and the bank commands. It is also the engine's BankEvents: the
// engine's status messages, warnings and progress windows arrive here.

#include <QMainWindow>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <vector>

#include "LanguageStrings.h"
#include "Settings.h"
#include "StatusMessenger.h"
#include "bank/Bank.h"
#include "bank/BankEngine.h"
#include "bank/BankEvents.h"

class QComboBox;
class QFileDialog;
class QMenu;
class QTimer;
class QToolButton;
class QAction;

namespace Ui {
class TMainForm;
}

namespace cofferlane {

class BankListView;
class IniFile;
class TAboutForm;
class TErrorForm;
class THelpWindow;
class TMessageWindow;
class TNewBankOptions;
class TNewFolderForm;
class TPasswordDlg;
class TSplashBox;
class TStatus;
class TStatusLine;
class TWaitExecutedForm;
class Taddstatus;
class Tdescramblingform;
class Textractstatus;
class Treindexstatus;
class Tscramblingform;

class TMainForm : public QMainWindow, public BankEvents {
    Q_OBJECT
  public:
    // FormCreate runs here.
    explicit TMainForm(QStringList commandLine = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The start sequence creates the other windows in its fixed order through these.
    void CreateFirstWindows();  // TWaitExecutedForm, TErrorForm, TNewFolderForm
    void CreateOtherWindows();  // the rest, after the splash is up

    // ---- settings (INI) ----
    void LoadSettingsFromIni();
    void SaveSettingsToIni();
    [[nodiscard]] Settings& Prefs() { return m_settings; }
    // The main window's show: the settings and the geometry before it appears (the first
    // time), then the language file, the association check and a command-line bank.
    void FormShow();
    void FormShowLayout();
    void FormShowRest();
    // Shutdown; false when it stopped on an error and the window stays open.
    bool FormClose();

    // ---- status line and errors ----
    void StatusMessage(const QString& text);
    void DropMessageTimerTimer();
    [[nodiscard]] const StatusMessenger& Messenger() const { return m_messenger; }
    [[nodiscard]] QTimer* DropMessageTimer() const { return m_dropTimer; }
    void SetDropTimerInterval(int ms);
    void ShowError(const QString& text);
    void HandleAppException(const std::exception& error);
    [[nodiscard]] QString CurrentOperationText() const { return m_currentOperation; }
    [[nodiscard]] static QString ErrorReport(const QString& operation, const std::exception& error);
    void ShowHint(const QString& hint);

    // ---- language file and association ----
    void ReadLanguageFile();
    [[nodiscard]] const LanguageStrings& Lang() const { return m_lang; }
    void CheckAssociation();

    // ---- browser ----
    void ReDrawList();
    void ResetBankState();
    void FillFolderBox();
    [[nodiscard]] std::uint16_t BankIndexOf(int position) const;
    [[nodiscard]] std::vector<std::uint16_t> SelectedBankIndexes() const;
    void SetMenus(bool active);
    void SetFileMenus(bool active);
    [[nodiscard]] static QString BytesCommas(std::int32_t number);
    [[nodiscard]] static QString FormatBytes(std::int32_t number);
    void ListViewChange();
    void FolderNameChange();
    void UpDirButtonClick();
    void OpenFolderItem(int row);
    void RefreshViewClick();
    void LargeIconsMenuClick();
    void SmallIconsMenuClick();
    void ListIconsMenuClick();
    void DetailsIconsMenuClick();
    void ArrangeIcons1Click();
    void Windows98StyleHotTrack1Click();
    void ToolBarMenuClick();
    void StatusBarViewMenuClick();
    [[nodiscard]] const QString& CurrentFolder() const { return m_currentFolder; }

    // ---- commands ----
    void FileNew();
    void FileOpen();
    void OpenBank(const QString& path);
    void FileExit();
    void HelpContents();
    void HelpSearch();
    void HelpHowToUse();
    void HelpAbout();
    void ViewMessageLog1Click();

    [[nodiscard]] Bank& BankRecord() { return m_bank; }
    [[nodiscard]] BankEngine& Engine() { return m_engine; }
    [[nodiscard]] BankListView* ListView() const;
    [[nodiscard]] TStatusLine* StatusLine() const;
    [[nodiscard]] QComboBox* FolderName() const { return m_folderName; }
    [[nodiscard]] QToolButton* UpDirButton() const { return m_upDirButton; }
    [[nodiscard]] QFileDialog* NewDialog() const { return m_newDialog; }
    [[nodiscard]] QFileDialog* OpenDialog() const { return m_openDialog; }
    [[nodiscard]] TErrorForm* ErrorForm() const { return m_errorForm; }
    [[nodiscard]] TNewBankOptions* NewBankOptions() const { return m_newBankOptions; }
    [[nodiscard]] TPasswordDlg* PasswordDlg() const { return m_passwordDlg; }
    [[nodiscard]] TStatus* StatusWindow() const { return m_status; }
    [[nodiscard]] Taddstatus* AddStatus() const { return m_addstatus; }
    [[nodiscard]] Textractstatus* ExtractStatus() const { return m_extractstatus; }
    [[nodiscard]] Treindexstatus* ReindexStatus() const { return m_reindexstatus; }
    [[nodiscard]] Tscramblingform* ScramblingForm() const { return m_scramblingform; }
    [[nodiscard]] Tdescramblingform* DescramblingForm() const { return m_descramblingform; }
    [[nodiscard]] TAboutForm* AboutForm() const { return m_about; }
    [[nodiscard]] TMessageWindow* MessageWindow() const { return m_messageWindow; }
    [[nodiscard]] TWaitExecutedForm* WaitExecutedForm() const { return m_waitExecuted; }
    [[nodiscard]] TNewFolderForm* NewFolderForm() const { return m_newFolderForm; }
    [[nodiscard]] THelpWindow* HelpWindow() const { return m_help; }
    [[nodiscard]] bool FirstShown() const { return m_firstShown; }

    // The icon image stored with a file that is added (its type's icon, or a thumbnail).
    [[nodiscard]] IconProvider Icons() const;

    // ---- BankEvents ----
    void CurrentOperation(std::string_view operation) override;
    void LogMessage(std::string_view line) override;
    void StatusMessage(std::string_view text) override;
    void Warning(std::string_view caption, std::string_view text, MessageIcon icon) override;
    void ProgressBegin(ProgressWindow window, std::string_view caption) override;
    void ProgressStep(ProgressWindow window, int percent) override;
    void ProgressEnd(ProgressWindow window) override;
    void ProcessPending() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    template <typename Handler>
    void Connect(QAction* action, Handler handler);
    void ConnectCommands();
    void BuildPopups();
    void ApplyViewStyle(QAction* chosen);
    void StatusLineDrawPanel(QPainter& painter);
    [[nodiscard]] bool ReadHeaderChecked();
    void SetBankCaption();
    void SetCaption(const QString& caption);
    [[nodiscard]] QWidget* ProgressWindowOf(ProgressWindow window) const;
    void CloseProgressWindows();

    Ui::TMainForm* ui;
    QStringList m_commandLine;
    Settings m_settings;
    LanguageStrings m_lang;
    StatusMessenger m_messenger;
    QTimer* m_dropTimer;
    QString m_currentOperation;
    bool m_firstShown = false;
    bool m_languageLoaded = false;

    Bank m_bank;
    BankEngine m_engine;
    QString m_currentFolder = QStringLiteral("\\");

    QComboBox* m_folderName;
    QToolButton* m_upDirButton;
    QFileDialog* m_newDialog;
    QFileDialog* m_openDialog;
    QMenu* m_filePopUp;
    QMenu* m_folderPopup;
    QMenu* m_bankPopUp;
    QPixmap m_folderImage;
    QPixmap m_errorIcon;

    TWaitExecutedForm* m_waitExecuted = nullptr;
    TErrorForm* m_errorForm = nullptr;
    TNewFolderForm* m_newFolderForm = nullptr;
    Taddstatus* m_addstatus = nullptr;
    TMessageWindow* m_messageWindow = nullptr;
    TNewBankOptions* m_newBankOptions = nullptr;
    TAboutForm* m_about = nullptr;
    TPasswordDlg* m_passwordDlg = nullptr;
    Tscramblingform* m_scramblingform = nullptr;
    Tdescramblingform* m_descramblingform = nullptr;
    Textractstatus* m_extractstatus = nullptr;
    TStatus* m_status = nullptr;
    Treindexstatus* m_reindexstatus = nullptr;
    THelpWindow* m_help = nullptr;
};

}  // namespace cofferlane
