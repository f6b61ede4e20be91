#pragma once
// The windows the engine shows while it works. Each is created once and then shown, advanced
// and hidden by the operation that uses it; each centres itself on the main window at every
// show. The copying windows (Taddstatus and its descendants) disable the main window while
// they are up.

#include <QDialog>

class QProgressBar;
class QLabel;

namespace Ui {
class Taddstatus;
class Tscramblingform;
class TStatus;
}  // namespace Ui

namespace cofferlane {

// Copying into the bank: a header picture and a progress bar (0..100).
class Taddstatus : public QDialog {
    Q_OBJECT
  public:
    explicit Taddstatus(QWidget* parent = nullptr);
    ~Taddstatus() override;
    [[nodiscard]] QProgressBar* ProgressBar() const;

  protected:
    void SetPicture(const QString& resource, int clientWidth);
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    Ui::Taddstatus* ui;
};

// Copying out of the bank.
class Textractstatus : public Taddstatus {
    Q_OBJECT
  public:
    explicit Textractstatus(QWidget* parent = nullptr);
};

// Re-indexing the bank.
class Treindexstatus : public Taddstatus {
    Q_OBJECT
  public:
    explicit Treindexstatus(QWidget* parent = nullptr);
};

// "please wait" while a whole file is sealed; leaves the main window alone.
class Tscramblingform : public QDialog {
    Q_OBJECT
  public:
    explicit Tscramblingform(QWidget* parent = nullptr);
    ~Tscramblingform() override;

  protected:
    void SetPicture(const QString& resource);
    void showEvent(QShowEvent* event) override;

  private:
    Ui::Tscramblingform* ui;
};

// "please wait" while a whole file is unsealed.
class Tdescramblingform : public Tscramblingform {
    Q_OBJECT
  public:
    explicit Tdescramblingform(QWidget* parent = nullptr);
};

// A small captioned progress bar: the full-file CRC and list rebuilding set its caption.
class TStatus : public QDialog {
    Q_OBJECT
  public:
    explicit TStatus(QWidget* parent = nullptr);
    ~TStatus() override;
    [[nodiscard]] QProgressBar* ProgressBar() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    Ui::TStatus* ui;
};

}  // namespace cofferlane
