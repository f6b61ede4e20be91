/*
 * Lays out a recovery report dialog: an icon beside the trimmed summary, the details in a
 * read-only fixed-width list, and Close and Save buttons. Saving asks the caller's chooser for a
 * path and writes Text() through QSaveFile, passing any failure reason to the caller's callback; a
 * successful save is not announced. Closing ends the dialog as accepted.
 */
#include "RecoveryReportWindow.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QStyle>
#include <QVBoxLayout>

namespace cofferlane {

RecoveryReportWindow::RecoveryReportWindow(const QString& caption, const QString& summary,
                                           const QString& details, bool somethingLost,
                                           std::function<QString()> chooseSavePath,
                                           std::function<void(const QString&)> tellSaveFailed,
                                           QWidget* parent)
    : QDialog(parent),
      m_summary(summary),
      m_details(details),
      m_warning(somethingLost),
      m_choose(std::move(chooseSavePath)),
      m_tellFailed(std::move(tellSaveFailed)) {
    setObjectName(QStringLiteral("RecoveryReportWindow"));
    setWindowTitle(caption);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("ReportIcon"));
    const QStyle::StandardPixmap which =
        m_warning ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation;
    const int extent = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(which, nullptr, this).pixmap(extent, extent));
    // The icon's kind is also readable as the dynamic property "warning".
    icon->setProperty("warning", m_warning);
    icon->setAlignment(Qt::AlignTop);

    // The label shows the summary trimmed; Text() and the saved file keep it as given.
    auto* totals = new QLabel(summary.trimmed(), this);
    totals->setObjectName(QStringLiteral("ReportSummary"));
    totals->setTextFormat(Qt::PlainText);  // names come from a damaged file
    totals->setWordWrap(true);
    totals->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* list = new QPlainTextEdit(details, this);
    list->setObjectName(QStringLiteral("ReportDetails"));
    list->setReadOnly(true);
    // No wrapping and a fixed-width font keep each detail line on one row with even character
    // widths.
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    list->setMinimumSize(640, 240);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto* save = buttons->addButton(tr("Save..."), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("SaveReportButton"));
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("CloseReportButton"));
    // Close is the default button, so Enter closes the report.
    buttons->button(QDialogButtonBox::Close)->setDefault(true);
    // Close has the reject role, so it fires rejected; routing that to accept makes the dialog
    // return Accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);
    connect(save, &QPushButton::clicked, this, &RecoveryReportWindow::Save);

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(totals, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(list, 1);
    layout->addWidget(buttons);
}

bool RecoveryReportWindow::SaveTo(const QString& path, QString* why) const {
    QSaveFile file(path);
    const QByteArray bytes = Text().toUtf8();
    // A failed open or short write skips commit, and QSaveFile then drops its temporary file,
    // leaving any existing file untouched.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (why) *why = file.errorString();
    return false;
}

void RecoveryReportWindow::Save() {
    // No chooser set, or an empty path (the user cancelled), means nothing is saved.
    if (!m_choose) return;
    const QString path = m_choose();
    if (path.isEmpty()) return;
    QString why;
    // The failure reaches the caller as "path: reason".
    if (!SaveTo(path, &why) && m_tellFailed) m_tellFailed(path + QStringLiteral(": ") + why);
}

}  // namespace cofferlane
