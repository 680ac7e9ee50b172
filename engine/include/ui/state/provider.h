#pragma once

// The state container: global entries that hold application state, created
// on first use and kept for the life of their container (the application's
// root container lives as long as the process).
//
// Two kinds of provider define the entries:
//   - Provider<T> holds one value made by a create function, once.
//   - NotifierProvider<N> holds a notifier object N (derived from
//     Notifier<T>) and its current T. The notifier's build() gives the first
//     value; setState() publishes new ones to every observer, in order.
// Create functions and notifiers reach other entries through a Ref.
//
// Observing: read() gives the current value; watch() calls an observer with
// every published value (the widget layer rebuilds components from it);
// listen() calls back with the previous and the new value. Both return a
// Subscription that unregisters the observer when dropped.
//
// Example:
//
//   struct Counter : ui::Notifier<int> {
//       int build() override { return 0; }
//       void increment() { setState(state() + 1); }
//   };
//   const ui::Provider<std::string> greetingProvider{
//       [](ui::Ref&) { return std::string("hello"); }, "greetingProvider"};
//   const ui::NotifierProvider<Counter> counterProvider{"counterProvider"};
//
//   ui::ProviderContainer container;
//   auto sub = container.listen(counterProvider, [](int before, int after) { ... });
//   container.notifier(counterProvider).increment();  // listener gets (0, 1)
//   int now = container.read(counterProvider);         // 1
//
// Tests replace entries for one container:
//
//   ui::ProviderContainer container({
//       greetingProvider.overrideWithValue("hi"),
//       counterProvider.overrideWith([] { return std::make_shared<FakeCounter>(); }),
//   });
//
// Everything here runs on the UI thread.

#include <cassert>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ui/state/provider_container.h"

namespace ui {

template <class T>
class Provider;
template <class N>
class NotifierProvider;

// A provider of one value, made once by `create` when the entry is first
// used. The value never changes; to hold changing state, use a notifier.
template <class T>
class Provider final : public ProviderBase {
public:
    using Value = T;
    using Entry = detail::ValueEntry<T>;
    using Create = std::function<T(Ref&)>;

    explicit Provider(Create create, std::string_view name = "Provider")
        : ProviderBase(name), _create(std::move(create)) {}

    // This entry is made by `create` instead, in one container.
    Override overrideWith(Create create) const {
        return {this, [create = std::move(create)](ProviderContainer& c) { return makeEntry(c, create); }};
    }

    // This entry holds `value` instead, in one container.
    Override overrideWithValue(T value) const {
        return overrideWith([value = std::move(value)](Ref&) { return value; });
    }

    std::unique_ptr<detail::EntryBase> createEntry(ProviderContainer& container) const override {
        return makeEntry(container, _create);
    }

private:
    static std::unique_ptr<detail::EntryBase> makeEntry(ProviderContainer& container, const Create& create) {
        auto entry = std::make_unique<Entry>();
        Ref ref(container, *entry);
        entry->cell->initialize(std::make_shared<const T>(create(ref)));
        return entry;
    }

    Create _create;
};

namespace detail {
template <class N>
struct NotifierEntry;
}

// The base of a notifier: an object that holds one value of type T and
// publishes new ones. The container creates it, calls build() once for the
// first value, and keeps it while the entry lives.
//
// A notifier is owned through a shared pointer, so a long-running operation
// of the notifier (a coroutine) can keep it alive with weak_from_this() /
// shared_from_this() even if its entry is disposed meanwhile; a disposed
// notifier's setState() is ignored and mounted() is false.
template <class T>
class Notifier : public std::enable_shared_from_this<Notifier<T>> {
public:
    using State = T;

    virtual ~Notifier() = default;

    // The first value. Called once, by the container, when the entry is
    // created; state() is not available yet while it runs.
    virtual T build() = 0;

    const T& state() const {
        assert(_cell && _cell->hasValue() && "state() before build() finished");
        return _cell->value();
    }

    // The current value as the published immutable object.
    std::shared_ptr<const T> snapshot() const { return _cell->snapshot(); }

    bool mounted() const noexcept { return _cell && !_cell->disposed(); }

protected:
    Notifier() = default;

    // Publishes `next`: it becomes the current value and every observer of
    // the entry is told, in the order of publishing.
    void setState(T next) {
        assert(_cell && _cell->hasValue() && "setState() before build() finished");
        _cell->publish(std::make_shared<const T>(std::move(next)));
    }

    // Reaches other entries of the container that holds this notifier.
    const Ref& ref() const { return _ref; }

private:
    template <class>
    friend struct detail::NotifierEntry;

    std::shared_ptr<detail::Cell<T>> _cell;
    Ref _ref;
};

namespace detail {
template <class N>
struct NotifierEntry : ValueEntry<typename N::State> {
    std::shared_ptr<N> notifier;

    static std::unique_ptr<EntryBase> make(ProviderContainer& container, const std::function<std::shared_ptr<N>()>& create) {
        using T = typename N::State;
        auto entry = std::make_unique<NotifierEntry>();
        entry->notifier = create();
        Notifier<T>& base = *entry->notifier;
        base._cell = entry->cell;
        base._ref = Ref(container, *entry);
        entry->cell->initialize(std::make_shared<const T>(base.build()));
        return entry;
    }
};
}  // namespace detail

// A provider of a notifier N (derived from Notifier<T>); its value is the
// notifier's current T, and container.notifier(provider) gives the N.
template <class N>
class NotifierProvider final : public ProviderBase {
public:
    using NotifierType = N;
    using Value = typename N::State;
    using Entry = detail::NotifierEntry<N>;
    using Create = std::function<std::shared_ptr<N>()>;

    static_assert(std::is_base_of_v<Notifier<Value>, N>, "N must derive from ui::Notifier<T>");

    explicit NotifierProvider(std::string_view name = "NotifierProvider")
        : NotifierProvider([] { return std::make_shared<N>(); }, name) {}
    NotifierProvider(Create create, std::string_view name) : ProviderBase(name), _create(std::move(create)) {}

    // This entry's notifier is made by `create` instead (a test double
    // derived from N), in one container.
    Override overrideWith(Create create) const {
        return {this, [create = std::move(create)](ProviderContainer& c) { return Entry::make(c, create); }};
    }

    std::unique_ptr<detail::EntryBase> createEntry(ProviderContainer& container) const override {
        return Entry::make(container, _create);
    }

private:
    Create _create;
};

}  // namespace ui
