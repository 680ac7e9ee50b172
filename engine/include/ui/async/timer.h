#pragma once

#include <coroutine>
#include <functional>
#include <memory>

#include "ui/async/clock.h"
#include "ui/export.h"

namespace ui {

// A one-shot or periodic timer on the UI event loop. Move-only; destroying or
// cancelling it stops it for good, also from inside its own callback (the
// callback that is running finishes, nothing runs after it).
//
// A periodic timer keeps its phase: tick n falls at start + n × period, even
// when a tick runs late.
class UI_API Timer {
public:
    Timer() = default;
    Timer(Timer&&) noexcept = default;
    Timer& operator=(Timer&& other) noexcept;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    static Timer oneShot(Duration after, std::function<void()> callback);
    static Timer periodic(Duration period, std::function<void()> callback);

    void cancel();
    bool isActive() const;

    struct State;

private:
    explicit Timer(std::shared_ptr<State> state) : _state(std::move(state)) {}
    std::shared_ptr<State> _state;
};

// co_await ui::delay(d): resumes on the UI thread once d has passed on the
// loop's clock.
struct UI_API DelayAwaiter {
    Duration duration;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) const;
    void await_resume() const noexcept {}
};

inline DelayAwaiter delay(Duration d) { return DelayAwaiter{d}; }

}  // namespace ui
