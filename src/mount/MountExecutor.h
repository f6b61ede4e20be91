#pragma once
// How a mounted bank reaches the engine. The mount never calls the engine itself: it hands
// each call to an executor, which runs it with the engine and the open bank, one call at a
// time, and returns when it has run. cofferlane-cli runs the calls at once (DirectExecutor);
// the desktop program can run them on its one bank worker, between the window's own jobs, so
// that the mount's requests and the window's commands never act on the bank together.

#include <functional>
#include <mutex>

#include "bank/Bank.h"
#include "bank/BankEngine.h"

namespace cofferlane::mount {

class MountExecutor {
  public:
    using Call = std::function<void(BankEngine& engine, Bank& bank)>;
    virtual ~MountExecutor() = default;

    // Runs `call` and returns once it has run; an exception it throws passes through. Returns
    // false, without running it, when it cannot be run within the executor's own bound (the
    // request then fails with EBUSY instead of waiting on, say, a long job of the window).
    [[nodiscard]] virtual bool Run(const Call& call) = 0;

    // Told after a call of the mount changed the bank (a file written, deleted or renamed, a
    // folder made or removed), so that a window showing the bank can list it again.
    virtual void BankChanged() {}
};

// Runs each call on the calling thread, one at a time.
class DirectExecutor : public MountExecutor {
  public:
    DirectExecutor(BankEngine& engine, Bank& bank) : m_engine(engine), m_bank(bank) {}
    [[nodiscard]] bool Run(const Call& call) override {
        const std::lock_guard guard(m_lock);
        call(m_engine, m_bank);
        return true;
    }

  private:
    BankEngine& m_engine;
    Bank& m_bank;
    std::mutex m_lock;
};

}  // namespace cofferlane::mount
