#pragma once

#include <memory>
#include <utility>

namespace ui {

namespace detail {
// One registered observer. The entry that calls it and the Subscription that
// owns it share the record, so either side may go first: a cancelled record
// is skipped and swept away by the entry, and a record whose entry was
// disposed simply never runs again.
struct ListenerBase {
    bool active = true;
    virtual ~ListenerBase() = default;
};
}  // namespace detail

// Keeps an observer of a state entry registered for as long as it lives.
// Move-only. Dropping it, or calling cancel(), unregisters the observer at
// once: it is not called again, even by a notification already in progress.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::shared_ptr<detail::ListenerBase> listener) noexcept
        : _listener(std::move(listener)) {}
    Subscription(Subscription&& other) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            _listener = std::move(other._listener);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() noexcept {
        if (_listener) {
            _listener->active = false;
            _listener.reset();
        }
    }

    // False once cancelled, or once the observed entry has been disposed.
    bool active() const noexcept { return _listener && _listener->active; }

private:
    std::shared_ptr<detail::ListenerBase> _listener;
};

}  // namespace ui
