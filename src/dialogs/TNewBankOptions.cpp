/*
 * Collects the cipher, the mode and a password typed twice, either for a new bank or, after
 * SetChangeOf with a cipher code, for changing a bank's password. CipherCode turns the combo box
 * and the mode radio buttons into one code. UpdateLimit runs at construction and on every change
 * of cipher or mode, so both password boxes are always capped by MaxPasswordLength for that code.
 * Each show clears the boxes and preselects choices. OK and Cancel record "OK" or "CANCEL" through
 * DialogResult before the dialog closes, so the caller reads them together with the dialog's
 * result.
 */
#include "TNewBankOptions.h"

#include <QIcon>
#include <QMessageBox>
#include <cmath>
#include <utility>

#include "Centring.h"
#include "DialogResult.h"
#include "SealedTextValidator.h"
#include "bank/format/BankFormat.h"
#include "cipher/SealContext.h"
#include "ui_TNewBankOptions.h"

namespace cofferlane {

namespace {
constexpr std::size_t kSealedPasswordField = header_width::SealedPassword;
}

TNewBankOptions::TNewBankOptions(LanguageText lang, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(new Ui::TNewBankOptions),
      m_lang(std::move(lang)) {
    ui->setupUi(this);
    ui->Image1->setPixmap(QIcon(QStringLiteral(":/pictures/NewBankBanner.svg")).pixmap(221, 41));
    connect(ui->Button1, &QPushButton::clicked, this, &TNewBankOptions::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TNewBankOptions::Button2Click);
    connect(ui->ComboBox1, &QComboBox::currentIndexChanged, this, &TNewBankOptions::UpdateLimit);
    connect(ui->Password, &QLineEdit::textChanged, this, &TNewBankOptions::UpdateStrength);
    for (QRadioButton* r : {ui->ECBRadio, ui->CBCRadio, ui->CFBRadio, ui->OFBRadio})
        connect(r, &QRadioButton::toggled, this, &TNewBankOptions::UpdateLimit);
    // Caps the boxes for the designer's initial selection before anything is typed.
    UpdateLimit();
}

TNewBankOptions::~TNewBankOptions() {
    delete ui;
}

std::uint16_t TNewBankOptions::CipherCode() const {
    // Combo index 0 is Blowfish, and any other index gives the DES codes.
    const bool blowfish = ui->ComboBox1->currentIndex() == 0;
    // Tested in the order ECB, CBC, CFB, OFB.
    if (ui->ECBRadio->isChecked()) return blowfish ? 85 : 101;
    if (ui->CBCRadio->isChecked()) return blowfish ? 88 : 104;
    if (ui->CFBRadio->isChecked()) return blowfish ? 96 : 112;
    if (ui->OFBRadio->isChecked()) return blowfish ? 98 : 114;
    // With no mode checked, the result is the ECB code of the chosen cipher.
    return blowfish ? 85 : 101;
}

QString TNewBankOptions::PasswordText() const {
    return ui->Password->text();
}

void TNewBankOptions::WipePasswords() {
    // Each box is first filled with spaces and then emptied, so the typed text is replaced before
    // the box is cleared.
    ui->Password->setText(QString(57, u' '));
    ui->Password->clear();
    ui->Confirm->setText(QString(61, u' '));
    ui->Confirm->clear();
}

int TNewBankOptions::MaxPasswordLength(std::uint16_t cipherCode) {
    // Unlike CommentLimit, no character cap is passed, so the limit comes from the field width and
    // the cipher code alone.
    return SealedTextValidator::MaxLength(cipherCode, kSealedPasswordField);
}

void TNewBankOptions::UpdateLimit() {
    // The sealed password must fit its field, or the bank could never be opened again.
    const int limit = MaxPasswordLength(CipherCode());
    ui->Password->setMaxLength(limit);
    ui->Confirm->setMaxLength(limit);
}

QString TNewBankOptions::StrengthHint(const QString& password) {
    // Length is counted in code points, so a character outside the Basic Multilingual Plane counts
    // once, and any non-ASCII letter counts as "other".
    const QList<uint> chars = password.toUcs4();
    if (chars.isEmpty()) return {};
    if (chars.size() < kShortPassword)
        return QStringLiteral("Strength: too short (under %1 characters)").arg(kShortPassword);
    // A rough guess at the work of trying every password of this length drawn from the kinds
    // of characters it uses; it cannot see words or patterns, so it errs on the kind side.
    bool lower = false, upper = false, digit = false, other = false;
    for (const uint c : chars) {
        if (c >= 'a' && c <= 'z')
            lower = true;
        else if (c >= 'A' && c <= 'Z')
            upper = true;
        else if (c >= '0' && c <= '9')
            digit = true;
        else
            other = true;
    }
    // Example: "Abcdefg1" uses lower, upper and digit, so the pool is 62 and 8 × log2(62) ≈ 47.6
    // bits, which is weak. Ten characters with all four kinds give a pool of 95 and about 65.7
    // bits, which is fair. Twelve give about 78.8 bits, which is strong.
    const int pool = (lower ? 26 : 0) + (upper ? 26 : 0) + (digit ? 10 : 0) + (other ? 33 : 0);
    const double bits = static_cast<double>(chars.size()) * std::log2(static_cast<double>(pool));
    if (bits < 50) return QStringLiteral("Strength: weak (make it longer)");
    if (bits < 75) return QStringLiteral("Strength: fair (longer is stronger)");
    return QStringLiteral("Strength: strong");
}

void TNewBankOptions::UpdateStrength() {
    ui->StrengthLabel->setText(StrengthHint(ui->Password->text()));
}

void TNewBankOptions::showEvent(QShowEvent* event) {
    // Each show starts with empty boxes, so a password from an earlier use is never offered again.
    ui->Password->clear();
    ui->Confirm->clear();
    // The banner reads "New Bank", which a password change is not.
    ui->Image1->setVisible(m_changeOf == 0);
    if (m_changeOf == 0) {
        setWindowTitle(QStringLiteral("New Bank Options"));
        // The strongest the format offers; DES and ECB (patterns show through) stay a choice.
        ui->ComboBox1->setCurrentIndex(0);
        ui->CBCRadio->setChecked(true);
    } else {
        setWindowTitle(QStringLiteral("Change Password"));
        const CipherSelection now = SelectCipher(m_changeOf);
        ui->ComboBox1->setCurrentIndex(now.family == CipherFamily::Blowfish ? 0 : 1);
        // Any mode other than CBC, CFB or OFB selects the ECB button.
        QRadioButton* mode = now.mode == ModeOfOperation::CBC   ? ui->CBCRadio
                             : now.mode == ModeOfOperation::CFB ? ui->CFBRadio
                             : now.mode == ModeOfOperation::OFB ? ui->OFBRadio
                                                                : ui->ECBRadio;
        mode->setChecked(true);
    }
    // Focus is set before the base show so that the password box gets it as the window appears.
    ui->Password->setFocus();
    QDialog::showEvent(event);
    CentreOnMain(this);
}

void TNewBankOptions::Button1Click() {
    const QString password = ui->Password->text();
    // Mismatch is tested first, so text in only one box counts as a mismatch rather than as an
    // empty password.
    if (password != ui->Confirm->text()) {
        QMessageBox::warning(this, m_lang(11), m_lang(10));
        // Which one was mistyped cannot be seen: both are typed again.
        ui->Password->clear();
        ui->Confirm->clear();
        ui->Password->setFocus();
        return;
    }
    // Reached only when both boxes are empty.
    if (password.isEmpty()) {
        QMessageBox::warning(this, m_lang(11), m_lang(12));
        return;
    }
    // Characters outside the bank's code page take several bytes, so the box's character
    // limit alone does not settle it.
    const int limit = MaxPasswordLength(CipherCode());
    if (!SealedTextValidator::Fits(password, limit)) {
        QMessageBox::warning(
            this, m_lang(11),
            QStringLiteral("This password is too long for the chosen cipher: at most %1 "
                           "characters can be stored.")
                .arg(limit));
        return;
    }
    // The short check counts code points, like StrengthHint, and comes after the fit check, so it
    // asks only about a password that could be stored.
    if (password.toUcs4().size() < kShortPassword) {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        QStringLiteral("This password has fewer than %1 characters and is easy "
                                       "to guess. Use it all the same?")
                            .arg(kShortPassword),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("ShortPasswordBox"));
        // No is both the default and the Escape button, so Enter or Escape keeps the user editing.
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes) {
            ui->Password->setFocus();
            return;
        }
    }
    DialogResult::Set(QStringLiteral("OK"));
    accept();
}

void TNewBankOptions::Button2Click() {
    DialogResult::Set(QStringLiteral("CANCEL"));
    // Calls the base reject directly, because the overridden reject calls this slot and would
    // recurse.
    QDialog::reject();
}

void TNewBankOptions::reject() {
    // Escape and the close box go through here, so they record "CANCEL" as the Cancel button does.
    Button2Click();
}

}  // namespace cofferlane
