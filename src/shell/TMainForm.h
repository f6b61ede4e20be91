#pragma once
// The main window: start-up and shutdown with the settings, the status line and the error
// report, and the bank browser. It is the view: the bank controller (BankController) owns the
// bank and runs the engine on its worker, the commands (commands/) do the work, and the
// engine's status messages, warnings and progress arrive here as queued signals.

#include <QHash>
#include <QMainWindow>
#include <QPixmap>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "LanguageStrings.h"
#include "MainView.h"
#include "Settings.h"
#include "SettingsTable.h"
#include "StatusMessenger.h"
#include "Tpreferences.h"
#include "bank/BankEngine.h"
#include "bank/BankEvents.h"
#include "commands/Command.h"

class QComboBox;
class QMenu;
class QTimer;
class QToolButton;
class QAction;

namespace Ui {
class TMainForm;
}

namespace cofferlane {

class AppPreferences;
class BankBrowser;
class StartSequence;
class BankController;
class BankSession;
class BankListView;
class CommandSet;
class DialogQuestions;
class ErrorReporter;
class IconCache;
class IdleLock;
class TrayPresence;
class ProgressWindows;
class QuestionsRoute;
class FileDrag;
class FileDrop;
class OpenedFilesWindow;
class OpenedFiles;
class Command;
class OpenBankCommand;
class Questions;
class RenameCommand;
class IniFile;
class TAboutForm;
class TBankProperties;
class TFilePropertiesDlg;
class TErrorForm;
class THelpWindow;
class TMessageWindow;
class TNewBankOptions;
class TNewFolderForm;
class TPasswordDlg;
class TSplashBox;
class TStatus;
class TStatusLine;
class TTrayIcon;
class TWaitExecutedForm;
class Taddstatus;
class Tdescramblingform;
class Textractstatus;
class Treindexstatus;
class Tscramblingform;

class TMainForm : public QMainWindow, public MainView, public WindowSettings {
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
    [[nodiscard]] Settings& Prefs();
    [[nodiscard]] SettingsStore Store();
    [[nodiscard]] SettingValue WindowValue(WindowSetting which) const override;
    void SetWindowValue(WindowSetting which, const SettingValue& value) override;
    // The main window's show: the settings and the geometry before it appears (the first
    // time), then the language file, the association check and a command-line bank.
    void FormShow();
    void FormShowLayout();
    void FormShowRest();
    // Shutdown; false when it stopped on an error and the window stays open.
    bool FormClose();

    // ---- status line and errors ----
    void DropMessageTimerTimer();
    [[nodiscard]] const StatusMessenger& Messenger() const;
    [[nodiscard]] QTimer* DropMessageTimer() const;
    void SetDropTimerInterval(int ms);
    void ShowError(const QString& text);
    void HandleAppException(const std::exception& error);
    [[nodiscard]] QString CurrentOperationText() const;
    void ShowHint(const QString& hint);
    [[nodiscard]] ErrorReporter& Errors() const { return *m_errors; }
    [[nodiscard]] ProgressWindows& Progress() const { return *m_progress; }

    // ---- language file and association ----

    // ---- browser ----
    void ReDrawList();
    void ResetBankState();
    void FillFolderBox();
    [[nodiscard]] std::uint16_t BankIndexOf(int position) const;
    [[nodiscard]] std::vector<std::uint16_t> SelectedBankIndexes() const;
    // Enables each command by its rule for the present state (bank, selection, worker).
    void UpdateCommands();
    [[nodiscard]] CommandState State() const;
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

    // ---- commands ----
    void FileNew();
    void FileOpen();
    void OpenBank(const QString& path);
    [[nodiscard]] BankController& Controller() const { return *m_controller; }
    // Tests answer the questions themselves; the window keeps its own dialogs otherwise.
    void SetQuestions(Questions* questions);
    [[nodiscard]] Questions& Ask() const override;
    void FileExit();
    void HelpContents();
    void HelpSearch();
    void HelpHowToUse();
    void HelpAbout();
    void ViewMessageLog1Click();
    bool LockBank();
    void SetIdleLockInterval(int ms);
    [[nodiscard]] QTimer* IdleTimer() const;
    void IdleTimerTimer();

    // ---- notification-area icon ----
    // Null where there is no notification area.
    [[nodiscard]] TTrayIcon* TrayIcon1() const;
    [[nodiscard]] QMenu* TarPopup() const;
    void NewCofferlaneWindow1Click();
    // Hiding needs an icon to come back from; without one the window stays.
    void HideToTray();
    void ShowFromTray();
    [[nodiscard]] TrayPresence& Tray() const { return *m_tray; }
    [[nodiscard]] IdleLock& Idle() const { return *m_idle; }

    [[nodiscard]] BankListView* ListView() const;
    [[nodiscard]] QAction* ActionNamed(const QString& name) const;
    [[nodiscard]] TStatusLine* StatusLine() const;
    [[nodiscard]] QComboBox* FolderName() const;
    [[nodiscard]] QToolButton* UpDirButton() const;
    [[nodiscard]] BankBrowser& Browse() const { return *m_browser; }
    [[nodiscard]] TErrorForm* ErrorForm() const;
    [[nodiscard]] TNewBankOptions* NewBankOptions() const;
    [[nodiscard]] TPasswordDlg* PasswordDlg() const;
    [[nodiscard]] TStatus* StatusWindow() const;
    [[nodiscard]] Taddstatus* AddStatus() const;
    [[nodiscard]] Textractstatus* ExtractStatus() const;
    [[nodiscard]] Treindexstatus* ReindexStatus() const;
    [[nodiscard]] Tscramblingform* ScramblingForm() const;
    [[nodiscard]] Tdescramblingform* DescramblingForm() const;
    [[nodiscard]] TAboutForm* AboutForm() const { return m_about; }
    [[nodiscard]] TMessageWindow* MessageWindow() const { return m_messageWindow; }
    [[nodiscard]] TWaitExecutedForm* WaitExecutedForm() const { return m_waitExecuted; }
    [[nodiscard]] TNewFolderForm* NewFolderForm() const;
    [[nodiscard]] THelpWindow* HelpWindow() const { return m_help; }
    [[nodiscard]] AppPreferences& Preferences() const { return *m_preferences; }
    [[nodiscard]] bool FirstShown() const;
    [[nodiscard]] FileDrag* DragOut() const { return m_drag; }
    [[nodiscard]] FileDrop* DropIn() const { return m_drop; }
    [[nodiscard]] OpenedFiles* Opened() const { return m_opened; }
    [[nodiscard]] OpenedFilesWindow* OpenFiles() const { return m_openedWindow; }

    // ---- MainView (what the commands use) ----
    [[nodiscard]] QString CurrentFolder() const override;
    [[nodiscard]] std::vector<BankedFileEntry> SelectedFiles() const override;
    [[nodiscard]] QString SelectedFolder() const override;
    void EditSelectedCaption() override;
    void ShowFolder(const QString& folder) override;
    void ResetFolder() override;
    void StatusMessage(const QString& text) override;
    void SetPanel0(const QString& text) override;
    void ReportError(const std::exception& error) override;
    [[nodiscard]] const Settings& Prefs() const override;
    [[nodiscard]] const LanguageStrings& Lang() const override;
    [[nodiscard]] IconProvider IconsFor(const std::vector<std::string>& sources) override;
    void BankOpened(bool open) override;
    // The Open Files window, beside the main window the first time.
    void ShowOpenFiles();
    // Wipes the copy folders that a killed program left (the first show).
    void SweepLeftoverCopies();
    void ShowPreferences() override;

    [[nodiscard]] bool ApplyPreferences(const SettingChanges& values);
    [[nodiscard]] QPixmap FileIcon(const BankedFileEntry& entry) override;
    [[nodiscard]] TFilePropertiesDlg* FilePropertiesDialog() const override {
        return m_fileProperties;
    }
    [[nodiscard]] TBankProperties* BankPropertiesDialog() const override {
        return m_bankProperties;
    }

    // ---- the engine's events, on the GUI thread ----
    void CurrentOperation(std::string_view operation);
    void ProgressBegin(ProgressWindow window, std::string_view caption);
    void ProgressStep(ProgressWindow window, int percent);
    void ProgressEnd(ProgressWindow window);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    template <typename Handler>
    void Connect(QAction* action, Handler handler);
    void ConnectCommands();
    void BuildParts();
    void ConnectController();
    void ApplyViewStyle(QAction* chosen);
    void BuildPopups();
    void StartDragOut(QWidget* viewport);

    Ui::TMainForm* ui;
    StartSequence* m_start = nullptr;

    BankController* m_controller;
    std::unique_ptr<DialogQuestions> m_dialogQuestions;
    std::unique_ptr<QuestionsRoute> m_questions;
    ProgressWindows* m_progress;
    ErrorReporter* m_errors;
    AppPreferences* m_preferences;
    std::unique_ptr<CommandContext> m_context;
    CommandSet* m_commands = nullptr;
    FileDrop* m_drop = nullptr;
    FileDrag* m_drag = nullptr;
    OpenedFiles* m_opened = nullptr;
    OpenedFilesWindow* m_openedWindow = nullptr;
    BankSession* m_session = nullptr;

    BankBrowser* m_browser = nullptr;
    std::unique_ptr<IconCache> m_icons;

    TWaitExecutedForm* m_waitExecuted = nullptr;
    TMessageWindow* m_messageWindow = nullptr;
    TAboutForm* m_about = nullptr;
    THelpWindow* m_help = nullptr;
    TFilePropertiesDlg* m_fileProperties = nullptr;
    TBankProperties* m_bankProperties = nullptr;

    TrayPresence* m_tray = nullptr;
    IdleLock* m_idle = nullptr;
};

}  // namespace cofferlane
