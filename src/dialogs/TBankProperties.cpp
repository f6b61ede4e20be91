#include "TBankProperties.h"

#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "SealedTextValidator.h"
#include "bank/format/BankFormat.h"
#include "cipher/SealContext.h"
#include "ui_TBankProperties.h"
#include "ui_TFilePropertiesDlg.h"

namespace cofferlane {

namespace {
constexpr std::size_t kCommentLineField = header_width::BankComments;
}  // namespace

TBankProperties::TBankProperties(QWidget* parent)
    : TFilePropertiesDlg(parent), m_parts(new Ui::TBankProperties) {
    // The parts are built on a scratch widget and moved into the inherited pages.
    QWidget scratch;
    m_parts->setupUi(&scratch);
    setWindowTitle(QStringLiteral("BankProperties"));
    ui->TypeLabel->setText(QStringLiteral("Cofferlane Bank File"));
    ui->Label4->setText(QStringLiteral("Banked Files:"));
    ui->commetlabel->hide();
    ui->CommentEdit->hide();
    ui->GeneralLayout->insertWidget(1, m_parts->GeneralExtras, 1);
    // A spacer taken out of its layout belongs to whoever took it.
    ui->GeneralLayout->removeItem(ui->GeneralSpacer);
    delete ui->GeneralSpacer;
    ui->GeneralSpacer = nullptr;
    ui->PageControl1->addTab(m_parts->TabSheet2, QStringLiteral("Security"));
    // The added rows line up with the inherited ones.
    int labels = 0;
    for (const QLabel* l : {ui->Label1, ui->Label2, ui->Label3, ui->Label4, m_parts->CipherCaption,
                            m_parts->Label5, m_parts->StaticText1})
        labels = std::max(labels, l->sizeHint().width());
    ui->GeneralGrid->setColumnMinimumWidth(0, labels);
    m_parts->ExtrasGrid->setColumnMinimumWidth(0, labels);

    m_parts->Trash->setPixmap(QPixmap(QStringLiteral(":/pictures/Trash.png")));
    m_parts->trashful->setPixmap(QPixmap(QStringLiteral(":/pictures/trashful.png")));
    m_parts->TrashImage->installEventFilter(this);
    connect(m_parts->Comments, &QPlainTextEdit::textChanged, this,
            &TBankProperties::CommentsEdited);
    connect(m_parts->Button5, &QPushButton::clicked, this, &TBankProperties::Button5Click);
    connect(m_parts->Button4, &QPushButton::clicked, this, &TBankProperties::saveLogRequested);
    connect(m_parts->ChangePasswordButton, &QPushButton::clicked, this,
            &TBankProperties::changePasswordRequested);
}

TBankProperties::~TBankProperties() {
    delete m_parts;
}

int TBankProperties::LineLimit(std::uint16_t cipherCode) {
    return SealedTextValidator::MaxLength(cipherCode, kCommentLineField);
}

QString TBankProperties::CipherText(std::uint16_t cipherCode) {
    const CipherSelection cipher = SelectCipher(cipherCode);
    const QString family = cipher.family == CipherFamily::Blowfish ? QStringLiteral("Blowfish")
                           : cipher.family == CipherFamily::DES    ? QStringLiteral("DES")
                                                                   : QString();
    if (family.isEmpty()) return QStringLiteral("unknown (code %1)").arg(cipherCode);
    const QString mode = cipher.mode == ModeOfOperation::CBC   ? QStringLiteral("CBC")
                         : cipher.mode == ModeOfOperation::CFB ? QStringLiteral("CFB")
                         : cipher.mode == ModeOfOperation::OFB ? QStringLiteral("OFB")
                                                               : QStringLiteral("ECB");
    return family + QStringLiteral(", ") + mode;
}

QString TBankProperties::CreatedText(const QDateTime& time) {
    return QLocale::c().toString(time, QStringLiteral("dddd, MMMM, d, yyyy 'at' hh:mm AP"));
}

QStringList TBankProperties::NumberedAttempts(const QStringList& attemptLog) {
    QStringList lines;
    for (auto slot = attemptLog.crbegin(); slot != attemptLog.crend(); ++slot)
        if (!slot->isEmpty())
            lines << QString::number(lines.size() + 1) + QStringLiteral(")  ") + *slot;
    return lines;
}

void TBankProperties::ShowBank(const BankSummary& bank) {
    // Names and paths are shown as they are, never read as markup.
    for (QLabel* label : {ui->FileNameLabel, ui->LocationLabel})
        label->setTextFormat(Qt::PlainText);
    ui->FileNameLabel->setText(bank.fileName);
    ui->LocationLabel->setText(bank.folder);
    ui->SizeLabel->setText(bank.size);
    ui->OriginalPathLabel->setText(QString::number(bank.fileCount));
    m_parts->CipherLabel->setText(CipherText(bank.cipherCode));
    m_parts->reindexstatuslabel->setText(bank.needsReIndex ? QStringLiteral("Needs Re-Indexing")
                                                           : QStringLiteral("Ok"));
    m_parts->TrashImage->setPixmap(
        (bank.needsReIndex ? m_parts->trashful : m_parts->Trash)->pixmap());
    m_parts->CreatedLabel->setText(CreatedText(bank.created));
    ui->DisplayIcon->setPixmap(windowIcon().pixmap(32, 32));
    m_lineLimit = LineLimit(bank.cipherCode);
}

void TBankProperties::ShowEditables(const std::array<QString, kLines>& comments,
                                    const QStringList& attemptLog) {
    m_comments = comments;
    m_acceptedText = QStringList(comments.begin(), comments.end()).join(u'\n');
    {
        const QSignalBlocker quiet(m_parts->Comments);
        m_parts->Comments->setPlainText(m_acceptedText);
    }
    // Writing goes on where the comment stops: the first empty line, else the end.
    QTextCursor cursor(m_parts->Comments->document());
    const auto empty = std::find_if(comments.begin(), comments.end(),
                                    [](const QString& line) { return line.isEmpty(); });
    if (empty == comments.end())
        cursor.movePosition(QTextCursor::End);
    else
        cursor = QTextCursor(m_parts->Comments->document()->findBlockByNumber(
            static_cast<int>(empty - comments.begin())));
    m_parts->Comments->setTextCursor(cursor);
    m_parts->fpa->clear();
    m_parts->fpa->addItems(NumberedAttempts(attemptLog));
    m_logCleared = false;
}

void TBankProperties::ShowPage(Page page) {
    ui->PageControl1->setCurrentIndex(page);
    if (page == General) m_parts->Comments->setFocus();
}

std::array<QString, TBankProperties::kLines> TBankProperties::CommentLines() const {
    const QStringList lines = m_parts->Comments->toPlainText().split(u'\n');
    std::array<QString, kLines> out;
    for (int i = 0; i < kLines && i < lines.size(); ++i)
        out[static_cast<std::size_t>(i)] = lines[i];
    return out;
}

bool TBankProperties::CommentsChanged() const {
    return CommentLines() != m_comments;
}

QStringList TBankProperties::AttemptLines() const {
    QStringList lines;
    for (int i = 0; i < m_parts->fpa->count(); ++i) lines << m_parts->fpa->item(i)->text();
    return lines;
}

void TBankProperties::Button5Click() {
    m_parts->fpa->clear();
    m_logCleared = true;
}

void TBankProperties::CommentsEdited() {
    // The memo holds exactly the five slots. An edit that leaves more lines is taken only when
    // the lines past the fifth are empty (an Enter moves the empty lines down), and they go;
    // one that would push text past the fifth line is undone, typed or pasted alike. Fewer
    // lines are made up to five with empty ones.
    // A line whose sealed form would not fit its slot is not taken either: the edit that made
    // it too long is undone. A line that was already too long when the dialog showed it
    // (written by another program) may stay while the others are edited, and may be
    // shortened, but no edit makes the over-long lines more or longer.
    QPlainTextEdit* memo = m_parts->Comments;
    QStringList lines = memo->toPlainText().split(u'\n');
    while (lines.size() > kLines && lines.back().isEmpty()) lines.removeLast();
    const bool tooMany = lines.size() > kLines;
    while (lines.size() < kLines) lines << QString();
    const QString typed = memo->toPlainText();
    const QString text = lines.join(u'\n');
    // Over-long lines: how many, and their bytes in all.
    const auto overLong = [this](const QString& memoText) {
        std::pair<int, int> found{0, 0};
        for (const QString& line : memoText.split(u'\n')) {
            const int bytes = SealedTextValidator::StoredLength(line);
            if (bytes <= m_lineLimit) continue;
            ++found.first;
            found.second += bytes;
        }
        return found;
    };
    const auto now = overLong(text), before = overLong(m_acceptedText);
    const QSignalBlocker quiet(memo);
    if (!tooMany &&
        (now.first == 0 || (now.first <= before.first && now.second <= before.second))) {
        m_acceptedText = text;
        if (text == typed) return;
        // Only lines after the cursor's (or the one it stood on, when it was past the
        // fifth) changed: it stays where it was.
        const int at = std::min<int>(memo->textCursor().position(), text.size());
        memo->setPlainText(text);
        QTextCursor cursor = memo->textCursor();
        cursor.setPosition(at);
        memo->setTextCursor(cursor);
        return;
    }
    const int at =
        std::min<int>(memo->textCursor().position() - (typed.size() - m_acceptedText.size()),
                      static_cast<int>(m_acceptedText.size()));
    memo->setPlainText(m_acceptedText);
    QTextCursor cursor = memo->textCursor();
    cursor.setPosition(std::max(at, 0));
    memo->setTextCursor(cursor);
}

bool TBankProperties::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_parts->TrashImage && event->type() == QEvent::MouseButtonDblClick) {
        emit reIndexRequested();
        return true;
    }
    return TFilePropertiesDlg::eventFilter(watched, event);
}

}  // namespace cofferlane
