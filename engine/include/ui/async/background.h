#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "ui/async/event_loop.h"
#include "ui/export.h"

namespace ui {

namespace detail {
// Runs `job` on an engine-owned background thread. Threads are reused when
// idle and added when all are busy, so a job may block for as long as it
// needs (a pipe read lasts as long as the child process).
UI_API void runOnWorker(std::function<void()> job);
}  // namespace detail

// co_await ui::inBackground(f): runs the blocking function f off the UI
// thread and resumes the caller on the UI thread with f's result. f must not
// touch application state; report failures in the result (std::expected).
// An exception that f throws all the same (std::bad_alloc, say) is rethrown
// in the awaiting coroutine: escaping the worker thread it would end the
// process. Results come back in the order the background work finishes.
template <class F>
auto inBackground(F f) {
    using R = std::invoke_result_t<F&>;
    struct Awaiter {
        F fn;
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};
        std::exception_ptr error;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) {
            detail::runOnWorker([this, waiter] {
                try {
                    if constexpr (std::is_void_v<R>) {
                        fn();
                    } else {
                        result.emplace(fn());
                    }
                } catch (...) {
                    error = std::current_exception();
                }
                EventLoop::instance().post([waiter] { waiter.resume(); });
            });
        }
        R await_resume() {
            if (error) std::rethrow_exception(error);
            if constexpr (!std::is_void_v<R>) return std::move(*result);
        }
    };
    return Awaiter{std::move(f)};
}

}  // namespace ui
