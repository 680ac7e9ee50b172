#pragma once

#include <atomic>
#include <coroutine>
#include <cstdio>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "ui/export.h"

namespace ui {

namespace detail {
// Live coroutine frames of ui::Task, for leak checks in tests.
UI_API std::atomic<long>& taskFrameCounter();
[[noreturn]] UI_API void failDetachedTask(std::exception_ptr error);
}  // namespace detail

inline long liveTaskFrames() { return detail::taskFrameCounter().load(); }

// An asynchronous operation written as a coroutine.
//
// GCC 12 (our MinGW compiler) miscompiles two co_await forms; keep to the
// safe ones:
//  - await into a variable (`auto r = co_await f();`, also
//    `if (auto r = co_await f(); r)`), never directly in a condition:
//    `if (co_await f())` and `if (!co_await f())` jump to garbage;
//  - build no braced aggregate or lambda temporary inside the awaited
//    expression (`co_await g(Options{...})`,
//    `co_await inBackground([s = std::move(s)] {...})`): GCC destroys such a
//    temporary twice. Name it first, then await.
//
// A Task starts eagerly: calling the coroutine runs its body synchronously up
// to its first suspension, so whatever it does before its first co_await has
// happened when the call returns (a controller publishes its first state that
// way). `co_await task` waits for the result; resumption happens on the UI
// thread, where all Tasks run.
//
// The Task object owns the frame while the operation runs. Dropping a Task
// that has not finished detaches it: the operation goes on and frees its own
// frame when it completes (`spawn` says that on purpose). Failures travel as
// values (std::expected); an exception escaping a detached Task is a bug and
// ends the process.
template <class T = void>
class Task;

namespace detail {

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr error;
    bool detached = false;

    static void* operator new(std::size_t size) {
        ++taskFrameCounter();
        return ::operator new(size);
    }
    static void operator delete(void* frame) noexcept {
        --taskFrameCounter();
        ::operator delete(frame);
    }

    std::suspend_never initial_suspend() noexcept { return {}; }

    template <class Promise>
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept {
            PromiseBase& p = self.promise();
            if (p.detached) {
                if (p.error) failDetachedTask(p.error);
                self.destroy();
                return std::noop_coroutine();
            }
            if (p.continuation) return p.continuation;
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };

    void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <class T>
struct Promise : PromiseBase {
    std::optional<T> value;

    Task<T> get_return_object() noexcept;
    FinalAwaiter<Promise> final_suspend() noexcept { return {}; }
    template <class U>
        requires std::is_convertible_v<U&&, T>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
    T take() {
        if (error) std::rethrow_exception(std::exchange(error, nullptr));
        return std::move(*value);
    }
};

template <>
struct Promise<void> : PromiseBase {
    Task<void> get_return_object() noexcept;
    FinalAwaiter<Promise> final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void take() {
        if (error) std::rethrow_exception(std::exchange(error, nullptr));
    }
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) noexcept : _handle(h) {}
    Task(Task&& other) noexcept : _handle(std::exchange(other._handle, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            release();
            _handle = std::exchange(other._handle, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { release(); }

    bool valid() const noexcept { return bool(_handle); }
    bool done() const noexcept { return !_handle || _handle.done(); }

    // The result of a finished Task, moved out. Only once, only when done().
    T result() { return _handle.promise().take(); }

    // Lets the operation run on without an owner.
    void detach() noexcept {
        if (!_handle) return;
        if (_handle.done()) {
            if (_handle.promise().error) detail::failDetachedTask(_handle.promise().error);
            _handle.destroy();
        } else {
            _handle.promise().detached = true;
        }
        _handle = {};
    }

    auto operator co_await() && noexcept { return Awaiter{_handle}; }
    auto operator co_await() & noexcept { return Awaiter{_handle}; }

private:
    struct Awaiter {
        Handle handle;
        bool await_ready() const noexcept { return !handle || handle.done(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { handle.promise().continuation = waiter; }
        T await_resume() { return handle.promise().take(); }
    };

    void release() noexcept { detach(); }

    Handle _handle;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() noexcept {
    return Task<T>{std::coroutine_handle<Promise<T>>::from_promise(*this)};
}
inline Task<void> Promise<void>::get_return_object() noexcept {
    return Task<void>{std::coroutine_handle<Promise<void>>::from_promise(*this)};
}
}  // namespace detail

// Starts nothing: the Task is already running. Drops ownership so that the
// operation completes on its own and frees its frame.
template <class T>
void spawn(Task<T>&& task) noexcept {
    task.detach();
}

}  // namespace ui
