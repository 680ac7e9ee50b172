#include "ui/core/component.h"

namespace ui {

namespace detail {
std::unique_ptr<Element> makeStatelessElement() { return std::make_unique<StatelessElement>(); }
std::unique_ptr<Element> makeStatefulElement() { return std::make_unique<StatefulElement>(); }
}  // namespace detail

StateBase::~StateBase() = default;

void StateBase::setState(const std::function<void()>& change) {
    if (change) change();
    if (_element) _element->markNeedsBuild();
}

bool StateBase::mounted() const { return _element && _element->isMounted() && _element->isActive(); }

BuildContext& StateBase::context() const { return *_element; }

std::weak_ptr<const void> StateBase::lifetime() {
    if (!_alive) _alive = std::make_shared<int>(0);
    return _alive;
}

void ComponentElement::didMount() { rebuild(); }

void ComponentElement::didUpdate(const Widget&) { rebuild(); }

void ComponentElement::performRebuild() {
    Widget built = buildChild();
    updateChild(_child, built);
    markNeedsLayout();
}

Widget StatelessElement::buildChild() { return widget().build(*this); }

void StatefulElement::didMount() {
    _state = widget().createState();
    _state->_element = this;
    _state->initState();
    ComponentElement::didMount();
}

void StatefulElement::didUpdate(const Widget& oldWidget) {
    _state->didUpdateWidgetErased(oldWidget);
    rebuild();
}

void StatefulElement::willUnmount() {
    ComponentElement::willUnmount();
    _state->dispose();
    _state->_kept.clear();
    _state->_alive.reset();
    _state->_element = nullptr;
}

Widget StatefulElement::buildChild() { return _state->build(*this); }

}  // namespace ui
