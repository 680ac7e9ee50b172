#pragma once

#include <cassert>
#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "ui/async/event_loop.h"

namespace ui {

template <class T>
class Stream;

namespace detail {
template <class T>
struct StreamState : std::enable_shared_from_this<StreamState<T>> {
    std::deque<T> items;
    bool closed = false;
    bool listened = false;
    bool wakePosted = false;
    std::coroutine_handle<> waiter;

    // The consumer is resumed from the loop, never from inside add(): the
    // producer's code runs to its end before the consumer sees the item.
    void wake() {
        if (!waiter || wakePosted) return;
        wakePosted = true;
        EventLoop::instance().post([self = this->shared_from_this()] {
            self->wakePosted = false;
            if (auto h = std::exchange(self->waiter, {})) h.resume();
        });
    }
};

// What next() and nextBatch() share: ready when an item is buffered or the
// stream is closed, else the consumer waits to be woken.
template <class T>
struct StreamWait {
    StreamState<T>* state;
    bool await_ready() const noexcept { return !state->items.empty() || state->closed; }
    void await_suspend(std::coroutine_handle<> h) {
        assert(!state->waiter && "one next() at a time");
        state->waiter = h;
    }
};
}  // namespace detail

// The producing end of a single-subscription stream. Items added before the
// consumer listens are buffered and delivered in order; close() ends the
// stream after the buffered items. UI thread only.
template <class T>
class StreamController {
public:
    StreamController() : _state(std::make_shared<detail::StreamState<T>>()) {}

    // The consuming end; there is exactly one.
    Stream<T> stream() {
        assert(!_state->listened && "a stream has a single subscriber");
        _state->listened = true;
        return Stream<T>(_state);
    }

    void add(T item) {
        assert(!_state->closed && "add after close");
        if (_state->closed) return;
        _state->items.push_back(std::move(item));
        _state->wake();
    }

    void close() {
        if (_state->closed) return;
        _state->closed = true;
        _state->wake();
    }

    bool isClosed() const { return _state->closed; }

private:
    std::shared_ptr<detail::StreamState<T>> _state;
};

// The consuming end: `while (auto item = co_await stream.next()) …` takes the
// items one at a time; std::nullopt means the stream was closed and drained.
// nextBatch() takes every item buffered so far in one step, for a consumer
// that would otherwise do per-item work (a publish, a redraw) that a batch
// can share. The two may be mixed; one await at a time.
template <class T>
class Stream {
public:
    Stream() = default;

    auto next() {
        struct Awaiter : detail::StreamWait<T> {
            std::optional<T> await_resume() {
                if (this->state->items.empty()) return std::nullopt;
                std::optional<T> item(std::move(this->state->items.front()));
                this->state->items.pop_front();
                return item;
            }
        };
        return Awaiter{{_state.get()}};
    }

    // Waits for at least one item, then takes all that are buffered, in the
    // order they were added; an empty batch means the stream was closed and
    // drained.
    auto nextBatch() {
        struct Awaiter : detail::StreamWait<T> {
            std::deque<T> await_resume() { return std::exchange(this->state->items, {}); }
        };
        return Awaiter{{_state.get()}};
    }

    bool valid() const { return bool(_state); }

private:
    friend class StreamController<T>;
    explicit Stream(std::shared_ptr<detail::StreamState<T>> state) : _state(std::move(state)) {}
    std::shared_ptr<detail::StreamState<T>> _state;
};

}  // namespace ui
