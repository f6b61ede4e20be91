#pragma once
// Every slot, queued call and timer of the program runs its work through Guarded: an exception
// that leaves the work is passed to the application's exception handler (the error window),
// and the signal's other receivers still run. Qt itself cannot carry an exception out of a
// slot. The wrapper takes exactly the work's parameters, so that connect() still counts the
// signal's arguments the work uses.

#include <exception>
#include <utility>

#include "CofferlaneApplication.h"

namespace cofferlane {

namespace guarded {

template <typename Work, typename Result, typename... Args>
auto Wrap(Work work, Result (Work::*)(Args...) const) {
    return [work = std::move(work)](Args... args) {
        try {
            (void)work(std::forward<Args>(args)...);
        } catch (const std::exception& e) {
            CofferlaneApplication::Report(e);
        }
    };
}

template <typename Work, typename Result, typename... Args>
auto Wrap(Work work, Result (Work::*)(Args...)) {
    return [work = std::move(work)](Args... args) mutable {
        try {
            (void)work(std::forward<Args>(args)...);
        } catch (const std::exception& e) {
            CofferlaneApplication::Report(e);
        }
    };
}

}  // namespace guarded

// `work` is a lambda (or another class with one call operator).
template <typename Work>
[[nodiscard]] auto Guarded(Work work) {
    return guarded::Wrap(std::move(work), &Work::operator());
}

}  // namespace cofferlane
