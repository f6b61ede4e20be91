#include "WorkerExecutor.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "BankController.h"

namespace cofferlane {

namespace {

// One call handed to the worker. Whoever comes first decides: the worker starts it, or the
// waiter gives up on it; a call given up on is dropped when the worker reaches it.
struct Handoff {
    std::mutex lock;
    std::condition_variable cv;
    bool started = false;
    bool abandoned = false;
    bool done = false;
    std::exception_ptr error;
};

std::shared_ptr<Handoff> Post(BankController& controller, const std::function<void(Bank&)>& work) {
    auto h = std::make_shared<Handoff>();
    // `work` is the caller's, which waits below until the call has run or was given up on.
    controller.RunBetweenJobs([h, &work](Bank& bank) {
        {
            const std::lock_guard guard(h->lock);
            if (h->abandoned) return;
            h->started = true;
        }
        h->cv.notify_all();
        std::exception_ptr error;
        try {
            work(bank);
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard guard(h->lock);
        h->error = error;
        h->done = true;
        h->cv.notify_all();
    });
    return h;
}

void WaitDone(Handoff& h, std::unique_lock<std::mutex>& guard) {
    h.cv.wait(guard, [&] { return h.done; });
    if (h.error) std::rethrow_exception(h.error);
}

}  // namespace

WorkerExecutor::WorkerExecutor(BankController& controller, BankEngine& engine,
                               std::function<void()> changed, std::chrono::milliseconds bound)
    : m_controller(controller), m_engine(engine), m_changed(std::move(changed)), m_bound(bound) {}

bool WorkerExecutor::Run(const Call& call) {
    const std::function<void(Bank&)> work = [&](Bank& bank) { call(m_engine, bank); };
    const auto h = Post(m_controller, work);
    std::unique_lock guard(h->lock);
    if (!h->cv.wait_for(guard, m_bound, [&] { return h->started; })) {
        h->abandoned = true;
        return false;
    }
    WaitDone(*h, guard);
    return true;
}

void WorkerExecutor::RunAndWait(BankController& controller,
                                const std::function<void(Bank&)>& work) {
    const auto h = Post(controller, work);
    std::unique_lock guard(h->lock);
    WaitDone(*h, guard);
}

}  // namespace cofferlane
