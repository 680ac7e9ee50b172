/*
 * Joins components to the element tree: an element builds its component's widget and reconciles
 * the result with its single child. A stateful element also owns a state object, which outlives
 * widget updates and ends with the element. setState() changes the state, then asks the element
 * for a rebuild.
 */
#include "ui/core/component.h"

namespace ui {

namespace detail {
std::unique_ptr<Element> makeStatelessElement() { return std::make_unique<StatelessElement>(); }
std::unique_ptr<Element> makeStatefulElement() { return std::make_unique<StatefulElement>(); }
}  // namespace detail

StateBase::~StateBase() = default;

void StateBase::setState(const std::function<void()>& change) {
    if (change) change();
    if (element_) element_->markNeedsBuild();
}

bool StateBase::mounted() const { return element_ && element_->isMounted() && element_->isActive(); }

BuildContext& StateBase::context() const { return *element_; }

std::weak_ptr<const void> StateBase::lifetime() {
    if (!alive_) alive_ = std::make_shared<int>(0);
    return alive_;
}

void ComponentElement::didMount() { rebuild(); }

void ComponentElement::didUpdate(const Widget&) { rebuild(); }

void ComponentElement::performRebuild() {
    Widget built = buildChild();
    updateChild(child_, built);
    markNeedsLayout();
}

Widget StatelessElement::buildChild() { return widget().build(*this); }

void StatefulElement::didMount() {
    state_ = widget().createState();
    // Linked before initState(), which may already use context() or setState().
    state_->element_ = this;
    state_->initState();
    ComponentElement::didMount();
}

void StatefulElement::didUpdate(const Widget& oldWidget) {
    state_->didUpdateWidgetErased(oldWidget);
    rebuild();
}

void StatefulElement::willUnmount() {
    ComponentElement::willUnmount();
    // element_ is still set here, so dispose() can use context().
    state_->dispose();
    state_->kept_.clear();
    // Weak pointers from lifetime() expire here, so late callbacks can tell that the state has
    // ended.
    state_->alive_.reset();
    state_->element_ = nullptr;
}

Widget StatefulElement::buildChild() { return state_->build(*this); }

}  // namespace ui
