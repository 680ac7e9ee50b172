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

    bool hasValue() const noexcept { return bool(current_); }
    const T& value() const {
        assert(current_ && "the entry has no value yet");
        return *current_;
    }
    const std::shared_ptr<const T>& snapshot() const noexcept { return current_; }

    // The first value, set when the entry is created. Nobody observes the
    // entry yet, so nobody is told.
    void initialize(std::shared_ptr<const T> first) { current_ = std::move(first); }

    // Makes `next` the current value and tells every observer, in the order
    // they subscribed. A publish made by an observer while a notification runs
    // takes effect at once (read() sees it) but is announced only after the
    // running notification has reached every observer, so that all observers
    // see the values in the order they were published.
    void publish(std::shared_ptr<const T> next) {
        if (disposed_) return;
        auto previous = std::exchange(current_, next);
        if (listeners_.empty()) return;
        if (notifying_) {
            pending_.emplace_back(std::move(previous), std::move(next));
            return;
        }

        notifying_ = true;
        struct Reset {
            Cell* cell;
            ~Reset() {
                cell->notifying_ = false;
                cell->pending_.clear();
                cell->sweep();
            }
        } reset{this};
        notifyAll(*previous, *next);
        while (!pending_.empty() && !disposed_) {
            auto [before, after] = std::move(pending_.front());
            pending_.pop_front();
            notifyAll(*before, *after);
        }
    }

    Subscription subscribe(Observer observer) {
        assert(!disposed_ && "subscribing to a disposed entry");
        // Dropped subscriptions are swept here too, so an entry that is
        // watched and unwatched often but rarely publishes does not grow.
        if (!notifying_) sweep();
        auto listener = std::make_shared<Listener>();
        listener->observer = std::move(observer);
        if (disposed_) listener->active = false;
        else listeners_.push_back(listener);
        return Subscription(std::move(listener));
    }

    // Ends the entry: later publishes are ignored and every subscription
    // becomes inactive. The current value stays readable for whoever still
    // holds the cell.
    void dispose() {
        disposed_ = true;
        for (auto& listener : listeners_) listener->active = false;
        if (!notifying_) listeners_.clear();
    }

    bool disposed() const noexcept { return disposed_; }
    std::size_t observerCount() const noexcept {
        std::size_t n = 0;
        for (auto& listener : listeners_) n += listener->active ? 1 : 0;
        return n;
    }

private:
    struct Listener : ListenerBase {
        Observer observer;
    };

    void notifyAll(const T& before, const T& after) {
        // Observers added by an observer wait for the next publish: they
        // have just seen the current value.
        const std::size_t count = listeners_.size();
        for (std::size_t i = 0; i < count && !disposed_; ++i) {
            std::shared_ptr<Listener> listener = listeners_[i];
            if (listener->active) listener->observer(before, after);
        }
    }

    void sweep() {
        std::erase_if(listeners_, [](const std::shared_ptr<Listener>& l) { return !l->active; });
    }

    std::shared_ptr<const T> current_;
    std::vector<std::shared_ptr<Listener>> listeners_;
    std::deque<std::pair<std::shared_ptr<const T>, std::shared_ptr<const T>>> pending_;
    bool notifying_ = false;
    bool disposed_ = false;
};

}  // namespace ui::detail
