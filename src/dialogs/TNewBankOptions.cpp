#include "TNewBankOptions.h"

#include <QIcon>
#include <QMessageBox>
#include <utility>

#include "Centring.h"
#include "DialogResult.h"
#include "bank/Windows1252.h"
#include "cipher/SealContext.h"
#include "ui_TNewBankOptions.h"

namespace cofferlane {

namespace {
constexpr std::size_t kSealedPasswordField = 250;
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
    for (QRadioButton* r : {ui->ECBRadio, ui->CBCRadio, ui->CFBRadio, ui->OFBRadio})
        connect(r, &QRadioButton::toggled, this, &TNewBankOptions::UpdateLimit);
    UpdateLimit();
}

TNewBankOptions::~TNewBankOptions() {
    delete ui;
}

std::uint16_t TNewBankOptions::CipherCode() const {
    const bool blowfish = ui->ComboBox1->currentIndex() == 0;
    // Tested in the order ECB, CBC, CFB, OFB.
    if (ui->ECBRadio->isChecked()) return blowfish ? 85 : 101;
    if (ui->CBCRadio->isChecked()) return blowfish ? 88 : 104;
    if (ui->CFBRadio->isChecked()) return blowfish ? 96 : 112;
    if (ui->OFBRadio->isChecked()) return blowfish ? 98 : 114;
    return blowfish ? 85 : 101;
}

QString TNewBankOptions::PasswordText() const {
    return ui->Password->text();
}

void TNewBankOptions::WipePasswords() {
    ui->Password->setText(QString(57, u' '));
    ui->Password->clear();
    ui->Confirm->setText(QString(61, u' '));
    ui->Confirm->clear();
}

int TNewBankOptions::MaxPasswordLength(std::uint16_t cipherCode) {
    const std::uint8_t zeroKey[kBankKeySize] = {};
    const SealContext seal(cipherCode, {}, zeroKey);
    int n = 0;
    while (seal.SealedLength(static_cast<std::size_t>(n) + 1) <= kSealedPasswordField) ++n;
    return n;
}

void TNewBankOptions::UpdateLimit() {
    // The sealed password must fit its field, or the bank could never be opened again.
    const int limit = MaxPasswordLength(CipherCode());
    ui->Password->setMaxLength(limit);
    ui->Confirm->setMaxLength(limit);
}

void TNewBankOptions::showEvent(QShowEvent* event) {
    ui->Password->clear();
    ui->Confirm->clear();
    ui->ComboBox1->setCurrentIndex(1);
    ui->Password->setFocus();
    QDialog::showEvent(event);
    CentreOnMain(this);
}

void TNewBankOptions::Button1Click() {
    const QString password = ui->Password->text();
    if (password != ui->Confirm->text()) {
        QMessageBox::warning(this, m_lang(11), m_lang(10));
        return;
    }
    if (password.isEmpty()) {
        QMessageBox::warning(this, m_lang(11), m_lang(12));
        return;
    }
    // Characters outside the bank's code page take several bytes, so the box's character
    // limit alone does not settle it.
    const std::size_t bytes = Utf8ToWindows1252(password.toStdString()).size();
    const int limit = MaxPasswordLength(CipherCode());
    if (bytes > static_cast<std::size_t>(limit)) {
        QMessageBox::warning(
            this, m_lang(11),
            QStringLiteral("This password is too long for the chosen cipher: at most %1 "
                           "characters can be stored.")
                .arg(limit));
        return;
    }
    DialogResult::Set(QStringLiteral("OK"));
    accept();
}

void TNewBankOptions::Button2Click() {
    DialogResult::Set(QStringLiteral("CANCEL"));
    QDialog::reject();
}

void TNewBankOptions::reject() {
    Button2Click();
}

}  // namespace cofferlane
