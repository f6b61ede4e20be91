#pragma once
// Answers the modal windows a command opens, one step per window, in order. Each step gets
// the active modal window and returns true once it has dealt with it. The texts of the
// message boxes and error windows met on the way are kept for the test to check.

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>

#include "dialogs/TErrorForm.h"

class ModalScript : public QObject {
  public:
    using Step = std::function<bool(QWidget*)>;

    ModalScript() {
        QTimer::singleShot(5, this, [this] { Poll(); });
    }

    ModalScript& Then(Step step) {
        m_steps.push_back(std::move(step));
        return *this;
    }

    // Picks `path` in a file dialog.
    ModalScript& ChooseFile(const QString& path) {
        return Then([path](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (d == nullptr) return false;
            // selectFile leaves the name box alone while it has the focus, so the name is
            // typed into it; a dialog still settling in may ignore the first accept, and the
            // next poll retries.
            const QFileInfo info(path);
            d->setDirectory(info.absolutePath());
            if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(info.fileName());
            else
                d->selectFile(path);
            QMetaObject::invokeMethod(d, "accept");
            return !d->isVisible();
        });
    }
    ModalScript& CancelFileDialog() {
        return Then([](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (d == nullptr) return false;
            d->reject();
            return true;
        });
    }
    // Presses a button of a message box, keeping its text.
    ModalScript& AnswerBox(QMessageBox::StandardButton button) {
        return Then([this, button](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box == nullptr) return false;
            boxTexts << box->text();
            boxCaptions << box->windowTitle();
            box->button(button)->click();
            return true;
        });
    }

    // Closes the error window, keeping its message in *report.
    ModalScript& AcceptError(QString* report) {
        return Then([report](QWidget* w) {
            auto* error = qobject_cast<cofferlane::TErrorForm*>(w);
            if (error == nullptr) return false;
            *report = error->Message();
            error->accept();
            return true;
        });
    }

    [[nodiscard]] bool Done() const { return m_steps.empty(); }

    QStringList boxTexts;
    QStringList boxCaptions;

  private:
    void Poll() {
        // A fresh single shot each time: an answer that opens a nested modal loop (a message
        // box from an OK button) must not stop the polling.
        QTimer::singleShot(5, this, [this] { Poll(); });
        QWidget* w = QApplication::activeModalWidget();
        if (w == nullptr) {
            m_handled = nullptr;
            return;
        }
        if (w == m_handled || m_steps.empty()) return;
        // Taken off first: answering may open the next window inside this call.
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        m_handled = w;
        if (!step(w)) {
            m_steps.push_front(std::move(step));
            m_handled = nullptr;
        }
    }

    std::deque<Step> m_steps;
    QPointer<QWidget> m_handled;
};
