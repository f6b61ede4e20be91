#pragma once
// The folder mount's way to the bank in the program: each of its engine calls runs on the
// controller's one worker, between the window's jobs, so that the mount and the window never
// act on the bank at the same time. A request waits for a running job only so long: past
// that it fails with EBUSY (a copy into the folder during a long re-index fails instead of
// hanging the program that copies), and the call it gave up on never runs.

#include <chrono>
#include <functional>

#include "mount/MountExecutor.h"

namespace cofferlane {

class BankController;

class WorkerExecutor : public mount::MountExecutor {
  public:
    // `engine` is the mount's own (quiet events, the held bank's file system); `changed` is
    // told on the mount's thread after a call changed the bank.
    WorkerExecutor(BankController& controller, BankEngine& engine, std::function<void()> changed,
                   std::chrono::milliseconds bound = std::chrono::seconds(5));

    [[nodiscard]] bool Run(const Call& call) override;
    void BankChanged() override {
        if (m_changed) m_changed();
    }

    // Runs `work` on the worker and waits for it however long the running job takes: for
    // setting the mount up and taking it down, which must not be skipped.
    static void RunAndWait(BankController& controller, const std::function<void(Bank&)>& work);

  private:
    BankController& m_controller;
    BankEngine& m_engine;
    std::function<void()> m_changed;
    std::chrono::milliseconds m_bound;
};

}  // namespace cofferlane
