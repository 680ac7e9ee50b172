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
    StateBase& state() const { return *_state; }

protected:
    void didMount() override;
    void didUpdate(const Widget& oldWidget) override;
    void willUnmount() override;
    Widget buildChild() override;

private:
    std::unique_ptr<StateBase> _state;
};

template <class W>
const W& State<W>::widget() const {
    return static_cast<const Element&>(context()).widgetAs<W>();
}

}  // namespace ui
