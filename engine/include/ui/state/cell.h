#pragma once

#include <cassert>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "ui/state/subscription.h"

namespace ui::detail {

// The value of one state entry and the observers of it.
//
// Every published value is an immutable object behind a shared pointer: an
// observer may keep it as long as it likes, and a notification that has to
// wait (see publish) costs two pointer copies, not two copies of the value.
template <class T>
class Cell {
public:
    // Called with the previous and the new value of every publish.
    using Observer = std::function<void(const T& previous, const T& next)>;

    bool hasValue() const noexcept { return bool(_current); }
    const T& value() const {
        assert(_current && "the entry has no value yet");
        return *_current;
    }
    const std::shared_ptr<const T>& snapshot() const noexcept { return _current; }

    // The first value, set when the entry is created. Nobody observes the
    // entry yet, so nobody is told.
    void initialize(std::shared_ptr<const T> first) { _current = std::move(first); }

    // Makes `next` the current value and tells every observer, in the order
    // they subscribed. A publish made by an observer while a notification runs
    // takes effect at once (read() sees it) but is announced only after the
    // running notification has reached every observer, so that all observers
    // see the values in the order they were published.
    void publish(std::shared_ptr<const T> next) {
        if (_disposed) return;
        auto previous = std::exchange(_current, next);
        if (_listeners.empty()) return;
        if (_notifying) {
            _pending.emplace_back(std::move(previous), std::move(next));
            return;
        }

        _notifying = true;
        struct Reset {
            Cell* cell;
            ~Reset() {
                cell->_notifying = false;
                cell->_pending.clear();
                cell->sweep();
            }
        } reset{this};
        notifyAll(*previous, *next);
        while (!_pending.empty() && !_disposed) {
            auto [before, after] = std::move(_pending.front());
            _pending.pop_front();
            notifyAll(*before, *after);
        }
    }

    Subscription subscribe(Observer observer) {
        assert(!_disposed && "subscribing to a disposed entry");
        // Dropped subscriptions are swept here too, so an entry that is
        // watched and unwatched often but rarely publishes does not grow.
        if (!_notifying) sweep();
        auto listener = std::make_shared<Listener>();
        listener->observer = std::move(observer);
        if (_disposed) listener->active = false;
        else _listeners.push_back(listener);
        return Subscription(std::move(listener));
    }

    // Ends the entry: later publishes are ignored and every subscription
    // becomes inactive. The current value stays readable for whoever still
    // holds the cell.
    void dispose() {
        _disposed = true;
        for (auto& listener : _listeners) listener->active = false;
        if (!_notifying) _listeners.clear();
    }

    bool disposed() const noexcept { return _disposed; }
    std::size_t observerCount() const noexcept {
        std::size_t n = 0;
        for (auto& listener : _listeners) n += listener->active ? 1 : 0;
        return n;
    }

private:
    struct Listener : ListenerBase {
        Observer observer;
    };

    void notifyAll(const T& before, const T& after) {
        // Observers added by an observer wait for the next publish: they
        // have just seen the current value.
        const std::size_t count = _listeners.size();
        for (std::size_t i = 0; i < count && !_disposed; ++i) {
            std::shared_ptr<Listener> listener = _listeners[i];
            if (listener->active) listener->observer(before, after);
        }
    }

    void sweep() {
        std::erase_if(_listeners, [](const std::shared_ptr<Listener>& l) { return !l->active; });
    }

    std::shared_ptr<const T> _current;
    std::vector<std::shared_ptr<Listener>> _listeners;
    std::deque<std::pair<std::shared_ptr<const T>, std::shared_ptr<const T>>> _pending;
    bool _notifying = false;
    bool _disposed = false;
};

}  // namespace ui::detail
