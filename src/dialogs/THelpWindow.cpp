/*
 * Shows the HTML help pages of one folder in a browser view and searches them by keyword. Each
 * search reads every *.html file of the folder again through LoadPages, which takes each page's
 * title, its keywords meta value and its text with the tags removed. A page matches when its
 * keywords or text contain the keyword, ignoring case, and results keep file-name order. Open
 * shows and raises the window without modality, while ShowTopicModal runs it modally until it is
 * closed.
 */
#include "THelpWindow.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include "ui_THelpWindow.h"

namespace cofferlane {

namespace {

// One help page as searched: file is the name that results store, and text is the page with its
// tags removed.
struct Page {
    QString file;
    QString title;
    QString keywords;
    QString text;
};

QList<Page> LoadPages(const QString& dir) {
    QList<Page> pages;
    // A page without a title or keywords meta gives an empty capture, so it gets an empty title or
    // matches on its text alone.
    static const QRegularExpression title(QStringLiteral("<title>([^<]*)</title>"));
    static const QRegularExpression keywords(
        QStringLiteral("<meta name=\"keywords\" content=\"([^\"]*)\""));
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    const QStringList files =
        QDir(dir).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
    for (const QString& f : files) {
        QFile file(QDir(dir).filePath(f));
        // A file that cannot be opened is left out of every search.
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString html = QString::fromUtf8(file.readAll());
        Page p{f, title.match(html).captured(1), keywords.match(html).captured(1), html};
        // Removing the tags keeps attribute values and link targets out of the text search.
        p.text.remove(tags);
        pages << p;
    }
    return pages;
}

}  // namespace

THelpWindow::THelpWindow(QString helpDir, QWidget* parent)
    : QDialog(parent, Qt::Window), ui(new Ui::THelpWindow), m_dir(std::move(helpDir)) {
    ui->setupUi(this);
    // Relative links and images in a page resolve against the help folder.
    ui->HelpText->setSearchPaths({m_dir});
    ui->HelpText->setOpenLinks(true);
    ui->SearchResults->hide();
    connect(ui->SearchButton, &QPushButton::clicked, this, &THelpWindow::RunSearch);
    connect(ui->SearchEdit, &QLineEdit::returnPressed, this, &THelpWindow::RunSearch);
    connect(ui->ContentsButton, &QPushButton::clicked, this, &THelpWindow::ShowContents);
    connect(ui->CloseButton, &QPushButton::clicked, this, &QDialog::close);
    // Either signal opens the page stored in the item, so a single click is enough.
    connect(ui->SearchResults, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { Open(item->data(Qt::UserRole).toString()); });
    connect(ui->SearchResults, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { Open(item->data(Qt::UserRole).toString()); });
}

THelpWindow::~THelpWindow() {
    delete ui;
}

void THelpWindow::SetPage(const QString& page) {
    ui->HelpText->setSource(QUrl::fromLocalFile(QDir(m_dir).filePath(page)));
}

void THelpWindow::Open(const QString& page) {
    SetPage(page);
    show();
    raise();
}

void THelpWindow::ShowContents() {
    ShowTopic(QStringLiteral("index.html"));
}

void THelpWindow::ShowHelpOnHelp() {
    ShowTopic(QStringLiteral("usinghelp.html"));
}

void THelpWindow::ShowTopic(const QString& page) {
    ui->SearchResults->hide();
    Open(page);
}

void THelpWindow::ShowTopicModal(const QString& page) {
    hide();  // an open help window takes its modality only when shown again
    ui->SearchResults->hide();
    SetPage(page);
    exec();
}

void THelpWindow::ShowSearch(const QString& keyword) {
    ui->SearchEdit->setText(keyword);
    ui->SearchEdit->setFocus();
    // An empty keyword shows the contents page with an empty results list and runs no search.
    if (keyword.isEmpty()) {
        Open(QStringLiteral("index.html"));
        ui->SearchResults->clear();
        ui->SearchResults->show();
        return;
    }
    RunSearch();
}

// Matches by the same rule as RunSearch but returns titles only, and the keyword is used as given,
// without trimming.
QStringList THelpWindow::Search(const QString& keyword) const {
    QStringList titles;
    for (const Page& p : LoadPages(m_dir)) {
        if (p.keywords.contains(keyword, Qt::CaseInsensitive) ||
            p.text.contains(keyword, Qt::CaseInsensitive))
            titles << p.title;
    }
    return titles;
}

void THelpWindow::RunSearch() {
    const QString keyword = ui->SearchEdit->text().trimmed();
    ui->SearchResults->clear();
    ui->SearchResults->show();
    // The list is already cleared and visible, so an empty keyword leaves it empty.
    if (keyword.isEmpty()) return;
    for (const Page& p : LoadPages(m_dir)) {
        if (p.keywords.contains(keyword, Qt::CaseInsensitive) ||
            p.text.contains(keyword, Qt::CaseInsensitive)) {
            auto* item = new QListWidgetItem(p.title, ui->SearchResults);
            item->setData(Qt::UserRole, p.file);
        }
    }
    // The no-match line carries no page name in its data.
    if (ui->SearchResults->count() == 0)
        new QListWidgetItem(QStringLiteral("No topic mentions \"%1\".").arg(keyword),
                            ui->SearchResults);
    show();
}

}  // namespace cofferlane
