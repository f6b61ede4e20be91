/*
 * A dialog that names a file opened in another program. Its message is fetched from the language
 * table at every show. Both ways of leaving set the dialog result first: Button1 sets OK and
 * accepts, while Button2, Escape and closing set CANCEL through the reject override.
 */
#include "TWaitExecutedForm.h"

#include <QLayout>
#include <utility>

#include "Centring.h"
#include "DialogResult.h"
#include "ui_TWaitExecutedForm.h"

namespace cofferlane {

TWaitExecutedForm::TWaitExecutedForm(LanguageText lang, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(new Ui::TWaitExecutedForm),
      m_lang(std::move(lang)) {
    ui->setupUi(this);
    setMinimumWidth(389);
    // With a minimum-size constraint, the adjustSize call in showEvent can widen the window beyond
    // 389 pixels to fit the longer of the two lines.
    layout()->setSizeConstraint(QLayout::SetMinimumSize);
    ui->FileName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connect(ui->Button1, &QPushButton::clicked, this, [this] {
        DialogResult::Set(QStringLiteral("OK"));
        accept();
    });
    // Button2 uses the override, so it leaves the same CANCEL result as Escape.
    connect(ui->Button2, &QPushButton::clicked, this, &TWaitExecutedForm::reject);
}

TWaitExecutedForm::~TWaitExecutedForm() {
    delete ui;
}

void TWaitExecutedForm::SetFileName(const QString& path) {
    ui->FileName->setText(path);
}

void TWaitExecutedForm::showEvent(QShowEvent* event) {
    ui->WaitExecuted->setText(m_lang(22));
    adjustSize();  // one line each: the window grows to the longer text
    QDialog::showEvent(event);
    CentreOnMain(this);
}

void TWaitExecutedForm::reject() {
    DialogResult::Set(QStringLiteral("CANCEL"));
    QDialog::reject();
}

}  // namespace cofferlane
