#pragma once
// The main window, a view. It holds its widgets (menus, tool bar, speed buttons, the list and
// the status line of its form), the settings that are its own (the View menu's check marks,
// the drop speed, its geometry) and the parts that do the work, made here in the order the
// start-up fixes. Its Qt events go to those parts, and the handlers the program is known by
// are one-line delegates to them. No part knows the window: they are given its widgets, or
// the window as a plain QWidget to sit on.

#include <QMainWindow>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

#include "SettingsTable.h"

class QAction;
class QComboBox;
class QMenu;
class QTimer;
class QToolButton;

namespace Ui {
class TMainForm;
}

namespace cofferlane {

class AppPreferences;
class BankBrowser;
class BankController;
class BankListView;
class BankSession;
class CommandSet;
class DialogQuestions;
class ErrorReporter;
class FileDrag;
class FileDrop;
class FolderMount;
class IconCache;
class IdleLock;
class SignalExit;
class OpenedFiles;
class OpenedFilesWindow;
class ProgressWindows;
class Questions;
class QuestionsRoute;
class StartSequence;
class TAboutForm;
class THelpWindow;
class TMessageWindow;
class TStatusLine;
class TTrayIcon;
class TWaitExecutedForm;
class TrayPresence;
struct CommandContext;

class TMainForm : public QMainWindow, public WindowSettings {
    Q_OBJECT
  public:
    // FormCreate runs here.
    explicit TMainForm(QStringList commandLine = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The start sequence creates the other windows in its fixed order through these.
    void CreateFirstWindows();  // TWaitExecutedForm, TErrorForm, TNewFolderForm
    void CreateOtherWindows();  // the rest, after the splash is up

    [[nodiscard]] SettingValue WindowValue(WindowSetting which) const override;
    void SetWindowValue(WindowSetting which, const SettingValue& value) override;

    // ---- the parts ----
    [[nodiscard]] BankController& Controller() const { return *m_controller; }
    [[nodiscard]] AppPreferences& Preferences() const { return *m_preferences; }
    [[nodiscard]] StartSequence& Start() const { return *m_start; }
    [[nodiscard]] BankBrowser& Browse() const { return *m_browser; }
    [[nodiscard]] CommandSet& Commands() const { return *m_commands; }
    [[nodiscard]] BankSession& Session() const { return *m_session; }
    [[nodiscard]] ErrorReporter& Errors() const { return *m_errors; }
    [[nodiscard]] ProgressWindows& Progress() const { return *m_progress; }
    [[nodiscard]] DialogQuestions& Dialogs() const { return *m_dialogs; }
    [[nodiscard]] TrayPresence& Tray() const { return *m_tray; }
    [[nodiscard]] IdleLock& Idle() const { return *m_idle; }
    [[nodiscard]] OpenedFiles& Opened() const { return *m_opened; }
    [[nodiscard]] OpenedFilesWindow& OpenedWindow() const { return *m_openedWindow; }
    [[nodiscard]] FileDrag& DragOut() const { return *m_drag; }
    [[nodiscard]] FileDrop& DropIn() const { return *m_drop; }
    // Tests answer the questions themselves; null gives them back to the dialogs.
    void SetQuestions(Questions* questions);

    // ---- widgets ----
    [[nodiscard]] BankListView* ListView() const;
    [[nodiscard]] TStatusLine* StatusLine() const;
    [[nodiscard]] QComboBox* FolderName() const;
    [[nodiscard]] QToolButton* UpDirButton() const;
    [[nodiscard]] QTimer* DropMessageTimer() const;
    // Null where there is no notification area.
    [[nodiscard]] TTrayIcon* TrayIcon1() const;
    [[nodiscard]] QMenu* TarPopup() const;
    [[nodiscard]] QAction* ActionNamed(const QString& name) const;
    [[nodiscard]] TWaitExecutedForm* WaitExecutedForm() const { return m_waitExecuted; }
    [[nodiscard]] TMessageWindow* MessageWindow() const { return m_messageWindow; }
    [[nodiscard]] TAboutForm* AboutForm() const { return m_about; }
    [[nodiscard]] THelpWindow* HelpWindow() const { return m_help; }

    // ---- the handlers ----
    void FormShow();
    // Shutdown; false when it stopped on an error and the window stays open.
    bool FormClose();
    void LoadSettingsFromIni();
    void SaveSettingsToIni();

    void StatusMessage(const QString& text);
    void ShowHint(const QString& hint);
    void DropMessageTimerTimer();
    void CurrentOperation(std::string_view operation);
    void ShowError(const QString& text);
    void HandleAppException(const std::exception& error);

    void ReDrawList();
    void ResetBankState();
    void FillFolderBox();
    [[nodiscard]] std::uint16_t BankIndexOf(int position) const;
    [[nodiscard]] std::vector<std::uint16_t> SelectedBankIndexes() const;
    [[nodiscard]] QString CurrentFolder() const;
    [[nodiscard]] static QString BytesCommas(std::int32_t number);
    [[nodiscard]] static QString FormatBytes(std::int32_t number);
    void ListViewChange();
    void FolderNameChange();
    void UpDirButtonClick();
    void RefreshViewClick();
    void LargeIconsMenuClick();
    void SmallIconsMenuClick();
    void ListIconsMenuClick();
    void DetailsIconsMenuClick();
    void ArrangeIcons1Click();
    void Windows98StyleHotTrack1Click();
    void ToolBarMenuClick();
    void StatusBarViewMenuClick();

    void FileNew();
    void FileOpen();
    void OpenBank(const QString& path);
    void FileExit();
    void HelpContents();
    void HelpSearch();
    void HelpHowToUse();
    void HelpAbout();
    void ViewMessageLog1Click();
    void NewCofferlaneWindow1Click();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void DecorateActions();
    void BuildParts(QStringList commandLine);
    void ConnectParts();
    void BuildPopups();
    void ConnectActions();
    void ApplyViewStyle(QAction* chosen);
    [[nodiscard]] QAction* ViewAction(WindowSetting which) const;

    Ui::TMainForm* ui;
    std::unique_ptr<IconCache> m_icons;
    std::unique_ptr<DialogQuestions> m_dialogs;
    std::unique_ptr<QuestionsRoute> m_questions;
    std::unique_ptr<CommandContext> m_context;
    // The parts that are QObjects are the window's children.
    BankController* m_controller = nullptr;
    ProgressWindows* m_progress = nullptr;
    ErrorReporter* m_errors = nullptr;
    AppPreferences* m_preferences = nullptr;
    BankBrowser* m_browser = nullptr;
    OpenedFiles* m_opened = nullptr;
    FileDrag* m_drag = nullptr;
    BankSession* m_session = nullptr;
    CommandSet* m_commands = nullptr;
    FileDrop* m_drop = nullptr;
    FolderMount* m_folder = nullptr;
    OpenedFilesWindow* m_openedWindow = nullptr;
    TrayPresence* m_tray = nullptr;
    IdleLock* m_idle = nullptr;
    SignalExit* m_signals = nullptr;
    StartSequence* m_start = nullptr;

    TWaitExecutedForm* m_waitExecuted = nullptr;
    TMessageWindow* m_messageWindow = nullptr;
    TAboutForm* m_about = nullptr;
    THelpWindow* m_help = nullptr;
};

}  // namespace cofferlane
