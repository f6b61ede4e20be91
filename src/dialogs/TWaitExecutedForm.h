#pragma once
// Shown while the user works on a decrypted copy in another program; either button closes it
// and leaves "OK" or "CANCEL" in the dialog result text.

#include <QDialog>

#include "LanguageText.h"

namespace Ui {
class TWaitExecutedForm;
}

namespace cofferlane {

class TWaitExecutedForm : public QDialog {
    Q_OBJECT
  public:
    explicit TWaitExecutedForm(LanguageText lang, QWidget* parent = nullptr);
    ~TWaitExecutedForm() override;
    void SetFileName(const QString& path);

  protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

  private:
    Ui::TWaitExecutedForm* ui;
    LanguageText m_lang;
};

}  // namespace cofferlane
