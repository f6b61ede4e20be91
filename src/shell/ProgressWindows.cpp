/*
 * Owns one ProgressDialog per ProgressWindow value, in a fixed array indexed by the enum's integer
 * value. The worker's events carry that value as an int; the constructor's connections cast it
 * back and route begin, step and end to the matching dialog. Add must come before a window's
 * events can have any effect, and every dialog's cancel request goes to the controller's Cancel.
 */
#include "ProgressWindows.h"

#include <QIcon>

#include "BankController.h"
#include "QtText.h"
#include "dialogs/ProgressDialog.h"

namespace cofferlane {

namespace {

// The enum value is the array index, so valid values run from 0 to one below the array's size.
std::size_t Slot(ProgressWindow which) {
    return static_cast<std::size_t>(which);
}

}  // namespace

ProgressWindows::ProgressWindows(BankController& controller, QObject* parent)
    : QObject(parent), m_controller(controller) {
    WorkerEvents& events = controller.Events();
    connect(&events, &WorkerEvents::progressBegin, this, [this](int which, const QString& caption) {
        ProgressBegin(static_cast<ProgressWindow>(which), caption.toStdString());
    });
    connect(&events, &WorkerEvents::progressStep, this, [this](int which, int percent) {
        ProgressStep(static_cast<ProgressWindow>(which), percent);
    });
    connect(&events, &WorkerEvents::progressEnd, this,
            [this](int which) { ProgressEnd(static_cast<ProgressWindow>(which)); });
}

ProgressWindows::~ProgressWindows() = default;

void ProgressWindows::Add(ProgressWindow which, ProgressDialog* window) {
    // at throws for a value outside the array; reset deletes any dialog added before for the same
    // slot.
    m_windows.at(Slot(which)).reset(window);
    window->setWindowIcon(QIcon(QStringLiteral(":/pictures/cofferlane.svg")));
    connect(window, &ProgressDialog::cancelRequested, this, [this] { m_controller.Cancel(); });
}

ProgressDialog* ProgressWindows::Window(ProgressWindow which) const {
    // Null for a value outside the array or a slot never filled, and then the three Progress
    // methods do nothing.
    return Slot(which) < m_windows.size() ? m_windows[Slot(which)].get() : nullptr;
}

void ProgressWindows::ProgressBegin(ProgressWindow which, std::string_view caption) {
    if (ProgressDialog* w = Window(which)) w->Begin(FromStd(caption));
}

void ProgressWindows::ProgressStep(ProgressWindow which, int percent) {
    if (ProgressDialog* w = Window(which)) w->Step(percent);
}

void ProgressWindows::ProgressEnd(ProgressWindow which) {
    if (ProgressDialog* w = Window(which)) w->End();
}

void ProgressWindows::CloseAll() {
    // Only hides; the dialogs stay owned here and can be begun again.
    for (const auto& w : m_windows)
        if (w != nullptr && w->isVisible()) w->hide();
}

}  // namespace cofferlane
