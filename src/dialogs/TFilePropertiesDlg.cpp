#include "TFilePropertiesDlg.h"

#include <QShowEvent>

#include "Centring.h"
#include "SealedTextValidator.h"
#include "bank/format/BankFormat.h"
#include "ui_TFilePropertiesDlg.h"

namespace cofferlane {

namespace {
constexpr std::size_t kCommentField = record_width::Comment;
constexpr int kCommentCap = static_cast<int>(record_width::Comment);
}  // namespace

TFilePropertiesDlg::TFilePropertiesDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      ui(new Ui::TFilePropertiesDlg),
      m_commentLimit(new SealedTextValidator(this)) {
    ui->setupUi(this);
    setFixedSize(362, 422);
    // Modal to the main window only, so that the progress windows of work started from the
    // dialog (a re-index) stay usable.
    setWindowModality(Qt::WindowModal);
    ui->CommentEdit->setValidator(m_commentLimit);
    connect(ui->Button3, &QPushButton::clicked, this, &TFilePropertiesDlg::Button3Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TFilePropertiesDlg::Button2Click);
}

TFilePropertiesDlg::~TFilePropertiesDlg() {
    delete ui;
}

int TFilePropertiesDlg::CommentLimit(std::uint16_t cipherCode) {
    return SealedTextValidator::MaxLength(cipherCode, kCommentField, kCommentCap);
}

void TFilePropertiesDlg::ShowFile(const FileProperties& file) {
    ui->DisplayIcon->setPixmap(file.icon);
    // Names and paths are shown as they are, never read as markup.
    for (QLabel* label : {ui->FileNameLabel, ui->LocationLabel, ui->OriginalPathLabel})
        label->setTextFormat(Qt::PlainText);
    ui->FileNameLabel->setText(file.fileName);
    ui->LocationLabel->setText(file.location);
    ui->SizeLabel->setText(file.size);
    ui->OriginalPathLabel->setText(file.originalPath);
    const int limit = CommentLimit(file.cipherCode);
    m_commentLimit->SetLimit(limit);
    ui->CommentEdit->setMaxLength(limit);
    m_comment = file.comment;
    ui->CommentEdit->setText(file.comment);
    ui->PageControl1->setCurrentIndex(0);
    // The comment is the one thing to edit here.
    ui->CommentEdit->setFocus();
}

QString TFilePropertiesDlg::CommentText() const {
    return ui->CommentEdit->text();
}

bool TFilePropertiesDlg::CommentChanged() const {
    return ui->CommentEdit->text() != m_comment;
}

void TFilePropertiesDlg::Button3Click() {
    accept();
}

void TFilePropertiesDlg::Button2Click() {
    reject();
}

void TFilePropertiesDlg::done(int result) {
    if (isEnabled()) QDialog::done(result);
}

void TFilePropertiesDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CentreOnMain(this);
    // Never off the top or the left of the screen.
    const QPoint at = pos();
    if (at.x() < 0 || at.y() < 0) move(std::max(at.x(), 0), std::max(at.y(), 0));
}

}  // namespace cofferlane
