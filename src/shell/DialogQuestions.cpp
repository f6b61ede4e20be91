/*
 * Answers the program's questions with Qt dialogs parented to the main window: message boxes for
 * telling, asking and confirming, non-native file and folder dialogs, a name-collision box, and
 * three reusable forms for a new folder, new bank options and a password. The forms are made by
 * the Create methods, which must run before Password, NewBank, NewPassword or FolderName use them,
 * and are deleted with this object. Typed passwords are copied into a SecureString with the UTF-8
 * buffer zeroed, and the forms wipe their text after each use. The password and new-bank forms
 * report OK through DialogResult, which is cleared before each exec.
 */
#include "DialogQuestions.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "QtText.h"
#include "dialogs/DialogResult.h"
#include "dialogs/RecoveryReportWindow.h"
#include "dialogs/TNewBankOptions.h"
#include "dialogs/TNewFolderForm.h"
#include "dialogs/TPasswordDlg.h"

namespace cofferlane {

namespace {

// Maps the program's icon kinds to QMessageBox icons; the final return covers a value outside the
// enum.
QMessageBox::Icon BoxIcon(Questions::Icon icon) {
    switch (icon) {
        case Questions::Icon::None:
            return QMessageBox::NoIcon;
        case Questions::Icon::Information:
            return QMessageBox::Information;
        case Questions::Icon::Warning:
            return QMessageBox::Warning;
        case Questions::Icon::Critical:
            return QMessageBox::Critical;
        case Questions::Icon::Question:
            return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

// The forms are children of the window yet deleted here; deleting a QObject detaches it from its
// parent, so the window does not delete them again.
DialogQuestions::~DialogQuestions() {
    delete m_newFolderForm;
    delete m_newBankOptions;
    delete m_passwordDlg;
}

void DialogQuestions::CreateNewFolderForm() {
    m_newFolderForm = new TNewFolderForm(&m_window);
}

void DialogQuestions::CreateNewBankOptions(std::function<QString(int)> text) {
    m_newBankOptions = new TNewBankOptions(std::move(text), &m_window);
}

void DialogQuestions::CreatePasswordDlg() {
    m_passwordDlg = new TPasswordDlg(&m_window);
}

// The null checks let this run before the forms exist.
void DialogQuestions::WipeSecrets() {
    if (m_passwordDlg != nullptr) m_passwordDlg->WipePassword();
    if (m_newBankOptions != nullptr) m_newBankOptions->WipePasswords();
}

// The UTF-8 bytes are copied into the SecureString and the temporary buffer is zeroed, so that
// buffer holds no copy of the text once this returns.
SecureString ToSecure(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    SecureString secure(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    SecureZero(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return secure;
}

void DialogQuestions::Tell(const QString& caption, const QString& text, Icon icon) {
    QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::Ok, &m_window);
    box.exec();
}

bool DialogQuestions::AskYesNo(const QString& caption, const QString& text, Icon icon) {
    QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::Yes | QMessageBox::No, &m_window);
    return box.exec() == QMessageBox::Yes;
}

// Close is both the default and the Escape button, so only a click on the offer button returns
// true; Enter or closing the box declines.
bool DialogQuestions::Offer(const QString& caption, const QString& text, const QString& offer,
                            Icon icon) {
    QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::Close, &m_window);
    QPushButton* take = box.addButton(offer, QMessageBox::AcceptRole);
    box.setDefaultButton(QMessageBox::Close);
    box.setEscapeButton(QMessageBox::Close);
    box.exec();
    return box.clickedButton() == take;
}

// The report window's boolean is true only for Warning and Critical. Its save action asks for a
// .txt file, and a failed save is told in a warning box with the same caption.
void DialogQuestions::Report(const QString& caption, const QString& summary, const QString& details,
                             Icon icon) {
    RecoveryReportWindow window(
        caption, summary, details, icon == Icon::Warning || icon == Icon::Critical,
        [this] {
            return SaveFile(QStringLiteral("Save the report"),
                            QStringLiteral("Text File (*.txt);;All Files (*)"), QString(),
                            QStringLiteral("txt"));
        },
        [this, caption](const QString& why) {
            Tell(caption, QStringLiteral("The report could not be saved:\n") + why, Icon::Warning);
        },
        &m_window);
    window.exec();
}

// Unlike AskYesNo, No is the default and Escape answer, so Enter alone never confirms.
bool DialogQuestions::Confirm(const QString& caption, const QString& text, Icon icon) {
    QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::Yes | QMessageBox::No, &m_window);
    box.setObjectName(QStringLiteral("ConfirmBox"));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<bool> DialogQuestions::AskYesNoCancel(const QString& caption, const QString& text,
                                                    Icon icon) {
    QMessageBox box(BoxIcon(icon), caption, text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, &m_window);
    // Yes returns true and No false; Cancel, Escape or closing the box returns no value.
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    const int answer = box.exec();
    if (answer == QMessageBox::Yes) return true;
    if (answer == QMessageBox::No) return false;
    return std::nullopt;
}

QStringList DialogQuestions::OpenFiles(const QString& title, const QString& filter, bool several) {
    QFileDialog dialog(&m_window, title);
    dialog.setObjectName(QStringLiteral("OpenFilesDialog"));
    // Qt's own dialog is used rather than the platform's; cancelling returns an empty list.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setNameFilter(filter);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

QString DialogQuestions::SaveFile(const QString& title, const QString& filter,
                                  const QString& proposal, const QString& defaultSuffix) {
    return AskSaveFile(title, filter, proposal, defaultSuffix, true);
}

// Passes confirmOverwrite false and no proposal, so an existing name is taken without a question,
// unlike SaveFile.
QString DialogQuestions::NewFileName(const QString& title, const QString& filter,
                                     const QString& defaultSuffix) {
    return AskSaveFile(title, filter, QString(), defaultSuffix, false);
}

QString DialogQuestions::AskSaveFile(const QString& title, const QString& filter,
                                     const QString& proposal, const QString& defaultSuffix,
                                     bool confirmOverwrite) {
    QFileDialog dialog(&m_window, title);
    if (!confirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setObjectName(QStringLiteral("SaveFileDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    if (!defaultSuffix.isEmpty()) dialog.setDefaultSuffix(defaultSuffix);
    if (!proposal.isEmpty()) dialog.selectFile(proposal);
    // A cancelled dialog or one with no selection yields an empty string; otherwise only the first
    // selected path is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

QString DialogQuestions::Folder(const QString& title, const QString& start) {
    QFileDialog dialog(&m_window, title, start);
    dialog.setObjectName(QStringLiteral("FolderDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

// Skip is the default and Escape button. The answer keeps Collision's default choice unless
// Replace or Keep Both was clicked, and Apply to all is read whatever was pressed.
Questions::Collision DialogQuestions::NameCollision(const QString& name, const QString& where) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("The Name Is Already There"),
                    QStringLiteral("%1 already holds a file named \"%2\".").arg(where, name),
                    QMessageBox::NoButton, &m_window);
    box.setObjectName(QStringLiteral("NameCollisionBox"));
    QPushButton* replace = box.addButton(QStringLiteral("&Replace"), QMessageBox::DestructiveRole);
    QPushButton* both = box.addButton(QStringLiteral("&Keep Both"), QMessageBox::AcceptRole);
    QPushButton* skip = box.addButton(QStringLiteral("&Skip"), QMessageBox::RejectRole);
    replace->setObjectName(QStringLiteral("Replace"));
    both->setObjectName(QStringLiteral("KeepBoth"));
    skip->setObjectName(QStringLiteral("Skip"));
    box.setDefaultButton(skip);
    box.setEscapeButton(skip);
    // Parented to the box, so it is deleted with it.
    auto* all = new QCheckBox(QStringLiteral("&Apply to all"), &box);
    all->setObjectName(QStringLiteral("ApplyToAll"));
    box.setCheckBox(all);
    box.exec();
    Collision answer;
    answer.applyToAll = all->isChecked();
    if (box.clickedButton() == replace)
        answer.choice = Collision::Choice::Replace;
    else if (box.clickedButton() == both)
        answer.choice = Collision::Choice::KeepBoth;
    return answer;
}

std::optional<SecureString> DialogQuestions::Password(const QString& path) {
    TPasswordDlg* dialog = m_passwordDlg;
    dialog->SetBank(DisplayPath(path));
    // Cleared first so that a stale OK from an earlier dialog is not read; the password field is
    // wiped whether or not OK was pressed.
    DialogResult::Clear();
    dialog->exec();
    std::optional<SecureString> typed;
    if (DialogResult::Text() == QLatin1String("OK")) typed = ToSecure(dialog->PasswordText());
    dialog->WipePassword();
    return typed;
}

namespace {

// changeOf is 0 for a new bank and the current cipher code for a password change; it is set back
// to 0 after exec, so the next use starts as a new bank.
std::optional<Questions::NewBankChoice> AskNewBankOptions(TNewBankOptions* dialog,
                                                          std::uint16_t changeOf) {
    dialog->SetChangeOf(changeOf);
    DialogResult::Clear();
    dialog->exec();
    dialog->SetChangeOf(0);
    std::optional<Questions::NewBankChoice> choice;
    if (DialogResult::Text() == QLatin1String("OK"))
        choice = Questions::NewBankChoice{dialog->CipherCode(), ToSecure(dialog->PasswordText())};
    dialog->WipePasswords();
    return choice;
}

}  // namespace

std::optional<Questions::NewBankChoice> DialogQuestions::NewBank() {
    return AskNewBankOptions(m_newBankOptions, 0);
}

std::optional<Questions::NewBankChoice> DialogQuestions::NewPassword(
    std::uint16_t currentCipherCode) {
    return AskNewBankOptions(m_newBankOptions, currentCipherCode);
}

std::optional<QString> DialogQuestions::FolderName() {
    TNewFolderForm* dialog = m_newFolderForm;
    // exec returns 1 for an accepted dialog, the value of QDialog::Accepted.
    if (dialog->exec() != 1) return std::nullopt;
    return dialog->FolderNameText();
}

std::optional<QString> DialogQuestions::BankFolder(const QString& title,
                                                   const QStringList& folders) {
    QInputDialog dialog(&m_window);
    dialog.setObjectName(QStringLiteral("BankFolderDialog"));
    dialog.setWindowTitle(title);
    dialog.setLabelText(QStringLiteral("&Folder (\\ is the root of the bank):"));
    dialog.setOption(QInputDialog::UseListViewForComboBoxItems);
    dialog.setComboBoxEditable(false);
    // The list is not editable, so only one of the given folders can be returned; an empty list
    // leaves no preset choice.
    dialog.setComboBoxItems(folders);
    // The first one chosen, so that Enter takes it and the arrow keys move from it.
    if (!folders.isEmpty()) dialog.setTextValue(folders.first());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

}  // namespace cofferlane
