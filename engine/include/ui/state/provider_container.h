#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/export.h"
#include "ui/state/cell.h"
#include "ui/state/subscription.h"

namespace ui {

class ProviderContainer;
class Ref;

namespace detail {

struct EntryBase;

// Where a Ref points. The entry owns it and clears it when it is disposed,
// so every copy of the entry's Ref learns at once that it is unmounted.
struct RefState {
    ProviderContainer* container = nullptr;
    EntryBase* entry = nullptr;
};

// What a container keeps for one provider: the value cell, and what the
// entry's creation asked to be undone when it is disposed.
struct EntryBase {
    virtual ~EntryBase() = default;

    // Runs the dispose callbacks (newest first), drops the subscriptions the
    // entry made on other entries and unmounts its Ref.
    virtual void dispose() {
        if (refState) *refState = {};
        for (auto it = disposeCallbacks.rbegin(); it != disposeCallbacks.rend(); ++it) (*it)();
        disposeCallbacks.clear();
        subscriptions.clear();
    }

    std::shared_ptr<RefState> refState;
    std::vector<Subscription> subscriptions;
    std::vector<std::function<void()>> disposeCallbacks;
};

template <class T>
struct ValueEntry : EntryBase {
    std::shared_ptr<Cell<T>> cell = std::make_shared<Cell<T>>();

    void dispose() override {
        EntryBase::dispose();
        cell->dispose();
    }
};

[[noreturn]] UI_API void failState(std::string_view what, std::string_view provider);

}  // namespace detail

// The identity of a global state entry. Providers are immutable globals
// defined by the application; a container finds an entry by its provider's
// address, which is why providers cannot be copied.
class ProviderBase {
public:
    explicit ProviderBase(std::string_view name) : _name(name) {}
    virtual ~ProviderBase() = default;
    ProviderBase(const ProviderBase&) = delete;
    ProviderBase& operator=(const ProviderBase&) = delete;

    // For messages about misuse (a cycle, a read after disposal).
    const std::string& name() const noexcept { return _name; }

    // Creates this provider's entry in `container`. The container calls it
    // once, on first use.
    virtual std::unique_ptr<detail::EntryBase> createEntry(ProviderContainer& container) const = 0;

private:
    std::string _name;
};

// Replaces how one provider's entry is created, for one container (tests).
// Made by the providers: Provider::overrideWith / overrideWithValue,
// NotifierProvider::overrideWith.
struct Override {
    const ProviderBase* provider = nullptr;
    std::function<std::unique_ptr<detail::EntryBase>(ProviderContainer&)> create;
};

// Holds the entries of a set of providers. An entry is created when it is
// first used (read, watched, listened to) and kept until the container is
// disposed or the entry invalidated; the application's root container lives
// as long as the process. UI thread only.
class UI_API ProviderContainer {
public:
    explicit ProviderContainer(std::vector<Override> overrides = {});
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    // The current value.
    template <class P>
    const typename P::Value& read(const P& provider) {
        return entry(provider).cell->value();
    }

    // The current value as the shared immutable object that was published;
    // it stays valid after later publishes.
    template <class P>
    std::shared_ptr<const typename P::Value> snapshot(const P& provider) {
        return entry(provider).cell->snapshot();
    }

    // The notifier object of a notifier entry, to call its methods.
    template <class P>
    typename P::NotifierType& notifier(const P& provider) {
        return *entry(provider).notifier;
    }

    // Calls `observer(next)` on every value published after this call, as
    // long as the returned subscription lives.
    template <class P, class F>
    [[nodiscard]] Subscription watch(const P& provider, F observer) {
        using V = typename P::Value;
        return entry(provider).cell->subscribe(
            [observer = std::move(observer)](const V&, const V& next) { observer(next); });
    }

    // Calls `listener(previous, next)` on every value published after this
    // call, as long as the returned subscription lives.
    template <class P, class F>
    [[nodiscard]] Subscription listen(const P& provider, F listener) {
        return entry(provider).cell->subscribe(std::move(listener));
    }

    // Whether the provider's entry has been created (and not disposed since).
    bool exists(const ProviderBase& provider) const;

    // Disposes the provider's entry; the next use creates it afresh.
    void invalidate(const ProviderBase& provider);

    // Disposes every entry, the most recently created first (an entry created
    // while another was being created may be used by it, so it goes after
    // it). The container stays usable: the next use creates entries again.
    void dispose();

    // The entry of `provider`, created on first use. Typed access goes
    // through read/notifier/watch/listen.
    detail::EntryBase& entryFor(const ProviderBase& provider);

private:
    template <class P>
    typename P::Entry& entry(const P& provider) {
        return static_cast<typename P::Entry&>(entryFor(provider));
    }

    struct Impl;
    Impl* _impl;
};

// What an entry's creation code (a provider's create function, a notifier)
// gets to reach the rest of its container. Copies are cheap and all refer to
// the same entry. A Ref is usable while its entry lives; once the entry is
// disposed, mounted() is false and using it is a bug that ends the process.
class Ref {
public:
    Ref() = default;
    Ref(ProviderContainer& container, detail::EntryBase& entry)
        : _state(entry.refState ? entry.refState
                                : (entry.refState = std::make_shared<detail::RefState>(&container, &entry))) {}

    bool mounted() const noexcept { return _state && _state->container; }

    template <class P>
    const typename P::Value& read(const P& provider) const {
        return container(provider.name()).read(provider);
    }

    template <class P>
    typename P::NotifierType& notifier(const P& provider) const {
        return container(provider.name()).notifier(provider);
    }

    // Like ProviderContainer::listen, for as long as this entry lives.
    template <class P, class F>
    void listen(const P& provider, F listener) const {
        auto subscription = container(provider.name()).listen(provider, std::move(listener));
        _state->entry->subscriptions.push_back(std::move(subscription));
    }

    // Runs `callback` when this entry is disposed.
    void onDispose(std::function<void()> callback) const {
        container("onDispose");
        _state->entry->disposeCallbacks.push_back(std::move(callback));
    }

private:
    ProviderContainer& container(std::string_view what) const {
        if (!mounted()) detail::failState("a disposed entry's Ref was used to reach", what);
        return *_state->container;
    }

    std::shared_ptr<detail::RefState> _state;
};

}  // namespace ui
