#pragma once
// The Preferences dialog: most of the settings as controls on three pages. It shows the
// settings afresh at every show, always on its first page, and hands its values to the
// program on OK only; the program may refuse them, and the dialog then stays open so they
// can be mended. The association button acts at once, whatever follows.
//
// It lives beside the settings table rather than with the other dialogs: each control is
// bound to a row of that table, so it shows and returns settings by row.

#include <QDialog>
#include <utility>
#include <vector>

#include "SettingsTable.h"

class QAbstractButton;

namespace Ui {
class Tpreferences;
}

namespace cofferlane {

using SettingChanges = std::vector<std::pair<const SettingRow*, SettingValue>>;

// What the dialog needs of the program.
class PreferencesHost {
  public:
    virtual ~PreferencesHost() = default;
    [[nodiscard]] virtual SettingValue Setting(const SettingRow& row) = 0;
    // OK: false when the values were refused (and the user told why).
    [[nodiscard]] virtual bool ApplyPreferences(const SettingChanges& values) = 0;
    virtual void AssociateBankFiles() = 0;
    virtual void ShowPreferencesHelp() = 0;
};

class Tpreferences : public QDialog {
    Q_OBJECT
  public:
    explicit Tpreferences(PreferencesHost& host, QWidget* parent = nullptr);
    ~Tpreferences() override;

    // The controls' values, one per bound row (the splash time back in milliseconds).
    [[nodiscard]] SettingChanges Values() const;

  public slots:
    void OKBtnClick();
    void BitBtn1Click();

  protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void FormShow();
    // Re-index policy: the clicked button checked, the other two not.
    void IndexRadioClick(QAbstractButton* clicked);

    Ui::Tpreferences* ui;
    PreferencesHost& m_host;
};

}  // namespace cofferlane
