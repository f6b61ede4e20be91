#pragma once
// Shown while the user works on a decrypted copy in another program; either button closes it
// and leaves "OK" or "CANCEL" in the dialog result text.

#include <QDialog>

namespace Ui {
class TWaitExecutedForm;
}

namespace cofferlane {

class LanguageStrings;

class TWaitExecutedForm : public QDialog {
    Q_OBJECT
  public:
    explicit TWaitExecutedForm(const LanguageStrings& lang, QWidget* parent = nullptr);
    ~TWaitExecutedForm() override;
    void SetFileName(const QString& path);

  protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

  private:
    Ui::TWaitExecutedForm* ui;
    const LanguageStrings& m_lang;
};

}  // namespace cofferlane
