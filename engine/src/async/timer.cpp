#include "ui/async/timer.h"

#include <utility>

#include "ui/async/event_loop.h"

namespace ui {

struct Timer::State : std::enable_shared_from_this<Timer::State> {
    std::function<void()> callback;
    Duration period{};  // zero for a one-shot timer
    TimePoint deadline;
    TimerId pending = 0;
    bool active = true;

    void arm() {
        pending = EventLoop::instance().addTimer(deadline, [self = shared_from_this()] { self->fire(); });
    }

    void fire() {
        // The loop's entry is spent, so a cancel() made inside the callback must not pass its id
        // on.
        pending = 0;
        if (!active) return;
        if (period == Duration::zero()) active = false;
        // Keep the callback alive even if the callback destroys its Timer.
        auto keep = shared_from_this();
        callback();
        if (active && period > Duration::zero()) {
            // Counted from the last deadline, not from now, so lateness does not add up: with a 10
            // ms period armed at 0, a callback run at 13 is still followed by a deadline at 20.
            deadline += period;
            arm();
        }
    }

    void cancel() {
        active = false;
        if (pending) EventLoop::instance().cancelTimer(std::exchange(pending, 0));
    }
};

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        cancel();
        _state = std::move(other._state);
    }
    return *this;
}

Timer::~Timer() { cancel(); }

Timer Timer::oneShot(Duration after, std::function<void()> callback) {
    auto state = std::make_shared<State>();
    state->callback = std::move(callback);
    state->deadline = EventLoop::instance().now() + after;
    state->arm();
    return Timer(std::move(state));
}

Timer Timer::periodic(Duration period, std::function<void()> callback) {
    auto state = std::make_shared<State>();
    state->callback = std::move(callback);
    // Zero means one-shot to the state, so zero or negative periods become 1 ms.
    state->period = period > Duration::zero() ? period : std::chrono::milliseconds(1);
    state->deadline = EventLoop::instance().now() + state->period;
    state->arm();
    return Timer(std::move(state));
}

void Timer::cancel() {
    if (_state) _state->cancel();
}

bool Timer::isActive() const { return _state && _state->active; }

void DelayAwaiter::await_suspend(std::coroutine_handle<> waiter) const {
    auto& loop = EventLoop::instance();
    loop.addTimer(loop.now() + duration, [waiter] { waiter.resume(); });
}

}  // namespace ui
