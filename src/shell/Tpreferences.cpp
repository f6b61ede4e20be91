/*
 * Shows the program's settings in a dialog whose controls are each tied, by object name, to one
 * settings row through the kBindings table. Every show calls FormShow, which reads each row from
 * the host and sets the matching check button, spin box or combo box. OK makes the spin boxes take
 * pending text, gathers Values() in table order and closes only if the host's ApplyPreferences
 * accepts them. IndexRadioClick keeps the three re-index radio buttons mutually exclusive, and
 * status tips from child controls go on to the parent window.
 */
#include "Tpreferences.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QIcon>
#include <QSpinBox>

#include "AppPaths.h"
#include "ui_Tpreferences.h"

namespace cofferlane {

namespace {

// Each control and the setting it shows. The splash time is shown in whole seconds.
struct Binding {
    // Object name of the control, looked up with findChild at each show and at OK; a name with no
    // such child makes the binding do nothing either way.
    const char* control;
    // The row, resolved through SettingsTable::Of; it may name a Settings member or a
    // WindowSetting.
    SettingPlace place;
    // Divides the stored value on show and multiplies it on return, for spin boxes only: with
    // 1000, a stored 3000 shows as 3 and 3 comes back as 3000.
    int scale = 1;
};

// Values() emits its pairs in this order; each of the three Index radio buttons carries its own
// bool row.
const Binding kBindings[] = {
    {"ToODir", &Settings::toOriginalDir},
    {"SFH", &Settings::showHints},
    {"runass", &Settings::runAssociatedProgram},
    {"CheckAss", &Settings::checkAssociation},
    {"SSMS", WindowSetting::DropSpeed},
    {"SSMD", &Settings::scrollingDelay},
    {"AnimateStatusC", &Settings::animateStatusMessages},
    {"ShowSplashScreen", &Settings::showSplashScreen},
    {"SplashWait", &Settings::splashDelay, 1000},
    {"SWP", &Settings::savePosition},
    {"SWWH", &Settings::saveSize},
    {"LangCombo", &Settings::languageFilename},
    {"AdvMess", &Settings::advancedMessages},
    {"IndexNowR", &Settings::reIndexNow},
    {"IndexQuitR", &Settings::reIndexQuit},
    {"IndexNeverR", &Settings::reIndexNever},
    {"ShowAtt", &Settings::showAttempts},
    {"Thumbnails", &Settings::extractThumbnails},
    {"LockIdle", &Settings::lockAfterIdleMinutes},
};

}  // namespace

Tpreferences::Tpreferences(PreferencesHost& host, QWidget* parent)
    : QDialog(parent), ui(new Ui::Tpreferences), m_host(host) {
    ui->setupUi(this);
    ui->Image1->setPixmap(QIcon(QStringLiteral(":/pictures/About.svg")).pixmap(ui->Image1->size()));
    // Hints show as tooltips and, through the main window's hint handler, on its status line.
    for (QWidget* w : findChildren<QWidget*>())
        if (!w->toolTip().isEmpty()) w->setStatusTip(w->toolTip());
    connect(ui->OKBtn, &QPushButton::clicked, this, &Tpreferences::OKBtnClick);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->HelpBtn, &QPushButton::clicked, this, [this] { m_host.ShowPreferencesHelp(); });
    connect(ui->BitBtn1, &QPushButton::clicked, this, &Tpreferences::BitBtn1Click);
    // Each radio reports which button was hit, so IndexRadioClick can uncheck the other two.
    for (QAbstractButton* r : {static_cast<QAbstractButton*>(ui->IndexNowR),
                               static_cast<QAbstractButton*>(ui->IndexQuitR),
                               static_cast<QAbstractButton*>(ui->IndexNeverR)})
        connect(r, &QAbstractButton::clicked, this, [this, r] { IndexRadioClick(r); });
}

Tpreferences::~Tpreferences() {
    delete ui;
}

void Tpreferences::showEvent(QShowEvent* event) {
    // Filled before the base show so the dialog never appears with the values of its previous
    // showing.
    FormShow();
    QDialog::showEvent(event);
}

bool Tpreferences::event(QEvent* event) {
    // A control's hint stops at its window; the main window's hint handler puts it on the
    // status line, as it does its own.
    if (event->type() == QEvent::StatusTip && parentWidget() != nullptr)
        return QCoreApplication::sendEvent(parentWidget(), event);
    return QDialog::event(event);
}

void Tpreferences::FormShow() {
    ui->PageControl1->setCurrentIndex(0);
    for (const Binding& b : kBindings) {
        // std::get below throws if the row's value is not of the control's kind: bool for buttons,
        // qint64 for spin boxes, QString for the combo.
        const SettingValue value = m_host.Setting(SettingsTable::Of(b.place));
        QWidget* control = findChild<QWidget*>(QLatin1String(b.control));
        if (auto* check = qobject_cast<QAbstractButton*>(control)) {
            check->setChecked(std::get<bool>(value));
        } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
            spin->setValue(static_cast<int>(std::get<qint64>(value) / b.scale));  // clamps
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            // Cleared first so repeated shows don't pile up duplicate language entries; the stored
            // file name is then set as the combo's text.
            combo->clear();
            combo->addItems(AppPaths::LanguageFiles());
            combo->setEditText(std::get<QString>(value));
        }
    }
}

SettingChanges Tpreferences::Values() const {
    SettingChanges values;
    for (const Binding& b : kBindings) {
        const SettingRow& row = SettingsTable::Of(b.place);
        const QWidget* control = findChild<QWidget*>(QLatin1String(b.control));
        if (const auto* check = qobject_cast<const QAbstractButton*>(control)) {
            values.emplace_back(&row, check->isChecked());
        } else if (const auto* spin = qobject_cast<const QSpinBox*>(control)) {
            values.emplace_back(&row, static_cast<qint64>(spin->value()) * b.scale);
        } else if (const auto* combo = qobject_cast<const QComboBox*>(control)) {
            values.emplace_back(&row, combo->currentText());
        }
    }
    return values;
}

void Tpreferences::OKBtnClick() {
    // Text typed into a spin box counts even when the field still has the focus.
    for (QSpinBox* spin : findChildren<QSpinBox*>()) spin->interpretText();
    // Values() is read only after every spin box has taken its typed text; on refusal accept is
    // not called and the dialog stays open.
    if (m_host.ApplyPreferences(Values())) accept();
}

void Tpreferences::BitBtn1Click() {
    m_host.AssociateBankFiles();
}

void Tpreferences::IndexRadioClick(QAbstractButton* clicked) {
    // Comparing each button to the clicked one leaves exactly one checked, so exactly one of the
    // three re-index rows that Values returns is true.
    for (QAbstractButton* r : {static_cast<QAbstractButton*>(ui->IndexNowR),
                               static_cast<QAbstractButton*>(ui->IndexQuitR),
                               static_cast<QAbstractButton*>(ui->IndexNeverR)})
        r->setChecked(r == clicked);
}

}  // namespace cofferlane
