#pragma once

#include <concepts>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>
#include <functional>

#include "ui/export.h"

namespace ui {

class Element;
class BuildContext;
class StateBase;
class Widget;

// Tells siblings apart when a list of children is reconciled, and lets tests
// find a widget. Empty means "no key": the child is matched by position.
using Key = std::string;

// A component without state of its own: a value with a `build` that returns
// the widgets it is made of.
template <class W>
concept StatelessComponent = requires(const W& w, BuildContext& context) {
    { w.build(context) } -> std::convertible_to<Widget>;
};

// A component with state: `createState` returns the state object (derived
// from ui::State<W>) that the element keeps for as long as it is mounted.
template <class W>
concept StatefulComponent = requires(const W& w) {
    { w.createState() } -> std::convertible_to<std::unique_ptr<StateBase>>;
};

// Built-in widgets declare `std::unique_ptr<Element> makeElement(const W&)`
// next to their type; it is found by argument-dependent lookup.
template <class W>
concept BuiltInWidget = requires(const W& w) {
    { makeElement(w) } -> std::convertible_to<std::unique_ptr<Element>>;
};

template <class W>
concept WidgetValue = StatelessComponent<W> || StatefulComponent<W> || BuiltInWidget<W>;

namespace detail {

// The type-erased part of a widget value. Built-in widgets supply an
// element through an overload of makeElement(const W&) found by argument-
// dependent lookup; components get the engine's component elements.
struct UI_API WidgetConcept {
    virtual ~WidgetConcept();
    virtual std::type_index type() const = 0;
    virtual std::unique_ptr<Element> createElement() const = 0;
    // Only stateless components answer these two.
    virtual Widget build(BuildContext& context) const;
    virtual std::unique_ptr<StateBase> createState() const;
    virtual const void* value() const = 0;
};

UI_API std::unique_ptr<Element> makeStatelessElement();
UI_API std::unique_ptr<Element> makeStatefulElement();

}  // namespace detail

// Gives a widget a key: ui::Keyed{"domain", ui::TextField{...}}.
struct Keyed;

// An immutable widget value of any type. Widgets are plain aggregates built
// with designated initializers; a Widget holds one of them (shared, never
// changed) so that trees of widgets are cheap to pass around and copy. An
// empty Widget builds nothing.
class UI_API Widget {
public:
    Widget() = default;

    template <class W>
        requires WidgetValue<std::remove_cvref_t<W>>
    Widget(W value)  // NOLINT: widgets convert implicitly so that children lists read naturally.
        : _impl(std::make_shared<const Model<std::remove_cvref_t<W>>>(std::move(value))) {}

    Widget(Keyed keyed);

    explicit operator bool() const { return _impl != nullptr; }
    std::type_index type() const { return _impl ? _impl->type() : std::type_index(typeid(void)); }
    const Key& key() const { return _key; }

    template <class W>
    bool is() const {
        return _impl && _impl->type() == std::type_index(typeid(W));
    }
    // The widget value, or nullptr when this widget is of another type.
    template <class W>
    const W* as() const {
        return is<W>() ? static_cast<const W*>(_impl->value()) : nullptr;
    }

    // Same type and key: the element of one can take the other.
    bool canUpdate(const Widget& other) const { return type() == other.type() && _key == other._key; }
    // The very same value (not merely an equal one).
    bool sameInstance(const Widget& other) const { return _impl == other._impl && _key == other._key; }

    // A fresh element for this widget; it is not mounted yet.
    std::unique_ptr<Element> createElement() const { return _impl->createElement(); }
    // Only for component widgets.
    Widget build(BuildContext& context) const { return _impl->build(context); }
    std::unique_ptr<StateBase> createState() const { return _impl->createState(); }

private:
    template <class W>
    struct Model final : detail::WidgetConcept {
        explicit Model(W v) : w(std::move(v)) {}
        std::type_index type() const override { return typeid(W); }
        const void* value() const override { return &w; }
        std::unique_ptr<Element> createElement() const override;
        Widget build(BuildContext& context) const override;
        std::unique_ptr<StateBase> createState() const override;
        W w;
    };

    std::shared_ptr<const detail::WidgetConcept> _impl;
    Key _key;
};

struct Keyed {
    Key key;
    Widget child;
};

class StatefulElement;

// The state of a stateful component, kept by its element for as long as the
// element is mounted: across rebuilds of the parent, which hand the element
// new widget values of the same type (and key).
//
// Derive from State<W>, not from this.
class UI_API StateBase {
public:
    virtual ~StateBase();

    virtual Widget build(BuildContext& context) = 0;
    // After the element is mounted, before the first build.
    virtual void initState() {}
    // Before the element is unmounted; the last call.
    virtual void dispose() {}

    // Runs `change` and rebuilds the component in the next frame.
    void setState(const std::function<void()>& change = {});
    // True from initState until the component leaves the tree or its page
    // starts to be replaced.
    bool mounted() const;
    BuildContext& context() const;

    // Keeps `resource` alive until the component is disposed: subscriptions
    // to state-container entries and the like.
    void keepUntilDisposed(std::shared_ptr<void> resource) { _kept.push_back(std::move(resource)); }
    // Expires when the component is disposed. Callbacks that may outlive
    // the component (a timer that is not cancelled) hold this and check it
    // before touching the state.
    std::weak_ptr<const void> lifetime();

protected:
    StateBase() = default;
    virtual void didUpdateWidgetErased(const Widget& /*oldWidget*/) {}

private:
    friend class StatefulElement;
    StatefulElement* _element = nullptr;
    std::vector<std::shared_ptr<void>> _kept;
    std::shared_ptr<const void> _alive;
};


inline Widget::Widget(Keyed keyed) : _impl(std::move(keyed.child._impl)), _key(std::move(keyed.key)) {}

template <class W>
std::unique_ptr<Element> Widget::Model<W>::createElement() const {
    if constexpr (StatefulComponent<W>) {
        return detail::makeStatefulElement();
    } else if constexpr (StatelessComponent<W>) {
        return detail::makeStatelessElement();
    } else {
        return makeElement(w);
    }
}

template <class W>
Widget Widget::Model<W>::build(BuildContext& context) const {
    if constexpr (StatelessComponent<W>) {
        return w.build(context);
    } else {
        return WidgetConcept::build(context);
    }
}

template <class W>
std::unique_ptr<StateBase> Widget::Model<W>::createState() const {
    if constexpr (StatefulComponent<W>) {
        return w.createState();
    } else {
        return WidgetConcept::createState();
    }
}

}  // namespace ui
