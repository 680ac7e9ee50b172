#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "ui/core/element.h"
#include "ui/core/widget.h"
#include "ui/export.h"

namespace ui {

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
    void keepUntilDisposed(std::shared_ptr<void> resource) { kept_.push_back(std::move(resource)); }
    // Expires when the component is disposed. Callbacks that may outlive
    // the component (a timer that is not cancelled) hold this and check it
    // before touching the state.
    std::weak_ptr<const void> lifetime();

protected:
    StateBase() = default;
    virtual void didUpdateWidgetErased(const Widget& /*oldWidget*/) {}

private:
    friend class StatefulElement;
    StatefulElement* element_ = nullptr;
    std::vector<std::shared_ptr<void>> kept_;
    std::shared_ptr<const void> alive_;
};

// The state of component W: `widget()` is the current widget value.
template <class W>
class State : public StateBase {
public:
    const W& widget() const;

protected:
    // The parent rebuilt with a new value of the widget; `oldWidget` is the
    // previous one.
    virtual void didUpdateWidget(const W& /*oldWidget*/) {}

private:
    void didUpdateWidgetErased(const Widget& oldWidget) final { didUpdateWidget(*oldWidget.as<W>()); }
};

// The element of every component: one child, built by `build`.
class UI_API ComponentElement : public SingleChildElement {
protected:
    Widget childWidget() const override { return {}; }
    void didMount() override;
    void didUpdate(const Widget& oldWidget) override;
    void performRebuild() override;
    virtual Widget buildChild() = 0;
};

class UI_API StatelessElement final : public ComponentElement {
protected:
    Widget buildChild() override;
};

class UI_API StatefulElement final : public ComponentElement {
public:
    StateBase& state() const { return *state_; }

protected:
    void didMount() override;
    void didUpdate(const Widget& oldWidget) override;
    void willUnmount() override;
    Widget buildChild() override;

private:
    std::unique_ptr<StateBase> state_;
};

template <class W>
const W& State<W>::widget() const {
    return static_cast<const Element&>(context()).widgetAs<W>();
}

}  // namespace ui
