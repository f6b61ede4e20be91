#pragma once
// The main window, a view. It holds its widgets (menus, tool bar, speed buttons, the list and
// the status line of its form) and the settings that are its own (the View menu's check marks,
// the drop speed, its geometry). The parts that do the work are made and held by the program's
// assembly (program/ProgramParts.h); the window's Qt events go to them through it, and the
// handlers the program is known by are one-line delegates to them. No part knows the window:
// they are given its widgets, or the window as a plain QWidget to sit on.

#include <QMainWindow>
#include <cstdint>
#include <exception>
#include <string_view>
#include <vector>

#include "SettingsTable.h"

class QAction;

namespace Ui {
class TMainForm;
}

namespace cofferlane {

class BankListView;
class ProgramParts;
class TStatusLine;

class TMainForm : public QMainWindow, public WindowSettings {
    Q_OBJECT
  public:
    // FormCreate's widgets. `parts` is the assembly that holds the window; its parts are made
    // after the window and are reached only once it handles events.
    explicit TMainForm(ProgramParts& parts);
    ~TMainForm() override;

    [[nodiscard]] SettingValue WindowValue(WindowSetting which) const override;
    void SetWindowValue(WindowSetting which, const SettingValue& value) override;

    // ---- widgets ----
    [[nodiscard]] BankListView* ListView() const;
    [[nodiscard]] TStatusLine* StatusLine() const;
    [[nodiscard]] QAction* ActionNamed(const QString& name) const;

    // ---- the handlers ----
    void SaveSettingsToIni();

    void StatusMessage(const QString& text);
    void ShowHint(const QString& hint);
    void CurrentOperation(std::string_view operation);
    void HandleAppException(const std::exception& error);

    void ReDrawList();
    void ResetBankState();
    [[nodiscard]] std::vector<std::uint16_t> SelectedBankIndexes() const;
    [[nodiscard]] QString CurrentFolder() const;
    void FolderNameChange();
    void RefreshViewClick();
    void LargeIconsMenuClick();
    void SmallIconsMenuClick();
    void ListIconsMenuClick();
    void DetailsIconsMenuClick();
    void ArrangeIcons1Click();
    void Windows98StyleHotTrack1Click();
    void ToolBarMenuClick();

    void FileNew();
    void FileOpen();
    void OpenBank(const QString& path);
    void FileExit();
    void HelpContents();
    void HelpSearch();
    void HelpHowToUse();
    void HelpAbout();
    void ViewMessageLog1Click();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // Shutdown; false when it stopped on an error and the window stays open.
    bool FormClose();
    void DecorateActions();
    void BuildPopups();
    void ConnectActions();
    void ApplyViewStyle(QAction* chosen);
    [[nodiscard]] QAction* ViewAction(WindowSetting which) const;

    Ui::TMainForm* ui;
    ProgramParts& m_parts;
};

}  // namespace cofferlane
