#pragma once
// The six progress windows of the engine's operations. Each is made once, in the start-up
// order, and handed over here; from then on the worker's progress events show, advance and
// hide them, and their Cancel stops the running job. The error report closes them all.

#include <QObject>
#include <array>
#include <memory>
#include <string_view>

#include "bank/BankEvents.h"

namespace cofferlane {

class BankController;
class ProgressDialog;

class ProgressWindows : public QObject {
    Q_OBJECT
  public:
    explicit ProgressWindows(BankController& controller, QObject* parent = nullptr);
    ~ProgressWindows() override;

    // Takes `window` (one without a parent, so that disabling the main window while it is up
    // does not disable the window itself) as the one for `which`.
    void Add(ProgressWindow which, ProgressDialog* window);
    [[nodiscard]] ProgressDialog* Window(ProgressWindow which) const;

    void ProgressBegin(ProgressWindow which, std::string_view caption);
    void ProgressStep(ProgressWindow which, int percent);
    void ProgressEnd(ProgressWindow which);
    // Hides every window that is up.
    void CloseAll();

  private:
    BankController& m_controller;
    std::array<std::unique_ptr<ProgressDialog>, 6> m_windows;
};

}  // namespace cofferlane
