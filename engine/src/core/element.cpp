#include "ui/core/element.h"

#include <typeinfo>
#include <unordered_map>

#include "ui/core/pipeline.h"
#include "ui/render/canvas.h"

namespace ui {

namespace detail {
WidgetConcept::~WidgetConcept() = default;
Widget WidgetConcept::build(BuildContext&) const { return {}; }
std::unique_ptr<StateBase> WidgetConcept::createState() const { return nullptr; }
}  // namespace detail

const Element& BuildContext::self() const { return static_cast<const Element&>(*this); }
Element& BuildContext::mutableSelf() const { return const_cast<Element&>(self()); }

void BuildContext::addPostFrameCallback(std::function<void()> callback) const {
    self().pipelineRef().addPostFrameCallback(std::move(callback));
}

Pipeline& BuildContext::pipeline() const { return self().pipelineRef(); }

ProviderContainer& containerOf(const BuildContext& context) {
    for (const Element* e = &static_cast<const Element&>(context); e; e = e->parent()) {
        if (ProviderContainer* container = e->providedContainer()) return *container;
    }
    static ProviderContainer fallback;
    return fallback;
}

Element::Element() = default;
Element::~Element() = default;

bool Element::isActive() const { return !inactive_; }

void Element::mount(Element* parent, const Widget& widget, Pipeline& pipeline) {
    parent_ = parent;
    pipeline_ = &pipeline;
    depth_ = parent ? parent->depth_ + 1 : 0;
    inactive_ = parent ? parent->inactive_ : false;
    widget_ = widget;
    mounted_ = true;
    needsLayout_ = true;
    didMount();
}

void Element::update(const Widget& widget) {
    Widget old = std::move(widget_);
    widget_ = widget;
    didUpdate(old);
    markNeedsLayout();
}

void Element::unmount() {
    // Children go first (subclasses unmount them in willUnmount), so a
    // component's state is disposed after everything it built is gone.
    willUnmount();
    watches_.clear();
    staleWatches_.clear();
    listens_.clear();
    mounted_ = false;
    dirty_ = false;
    pipeline_->elementUnmounted(this);
}

void Element::visitChildren(const std::function<void(Element&)>&) {}

void Element::markNeedsBuild() {
    if (!mounted_ || dirty_ || inactive_) return;
    dirty_ = true;
    pipeline_->scheduleBuild(this);
}

void Element::rebuild() {
    if (!mounted_) return;
    dirty_ = false;
    // What this build watches stays watched; what it no longer watches is
    // dropped when it ends.
    staleWatches_ = std::move(watches_);
    watches_.clear();
    performRebuild();
    staleWatches_.clear();
}

bool Element::renewWatch(const ProviderBase* provider) {
    for (auto& d : watches_) {
        if (d.provider == provider) return true;
    }
    for (auto it = staleWatches_.begin(); it != staleWatches_.end(); ++it) {
        if (it->provider == provider) {
            watches_.push_back(std::move(*it));
            staleWatches_.erase(it);
            return true;
        }
    }
    return false;
}

Element::Dependency* Element::findListen(const ProviderBase* provider) {
    for (auto& d : listens_) {
        if (d.provider == provider) return &d;
    }
    return nullptr;
}

Size Element::layout(const BoxConstraints& constraints) {
    if (!needsLayout_ && constraints == constraints_) return size_;
    constraints_ = constraints;
    size_ = constraints.constrain(performLayout(constraints));
    needsLayout_ = false;
    return size_;
}

Size Element::performLayout(const BoxConstraints& constraints) {
    Element* only = nullptr;
    visitChildren([&](Element& c) { only = &c; });
    if (!only) return constraints.smallest();
    Size s = only->layout(constraints);
    only->setOffset({0, 0});
    return s;
}

void Element::markNeedsLayout() {
    // Every ancestor lays out again (children whose constraints did not
    // change answer from their cache), so no relayout is ever missed.
    for (Element* e = this; e; e = e->parent_) e->needsLayout_ = true;
    if (pipeline_) pipeline_->scheduleFrame();
}

void Element::markNeedsPaint() {
    if (pipeline_) pipeline_->scheduleFrame();
}

Point Element::globalOrigin() const {
    Point p{};
    for (const Element* e = this; e; e = e->parent_) p = p + e->offset_;
    return p;
}

void Element::paint(Canvas& canvas, Point origin) {
    visitChildren([&](Element& c) { c.paint(canvas, origin + c.offset()); });
}

bool Element::hitTest(HitTestResult& result, Point position) {
    if (!Rect{0, 0, size_.width, size_.height}.contains(position)) return false;
    // Hit tests run after every layout and pointer move, down the whole
    // tree: the children to try (last painted first) go on one stack shared
    // by the nested calls instead of a fresh vector per element. Each call
    // pops what it pushed; elements live on the UI thread only.
    static std::vector<Element*> stack;
    const std::size_t first = stack.size();
    visitChildren([](Element& c) { stack.push_back(&c); });
    bool hit = false;
    for (std::size_t i = stack.size(); i-- > first;) {
        Element* child = stack[i];
        if (child->hitTest(result, position - child->offset())) {
            hit = true;
            break;
        }
    }
    stack.resize(first);
    if (!hit && !hitTestSelf(position)) return false;
    result.path.push_back(this);
    return true;
}

bool Element::hasFocus() const { return pipeline_ && pipeline_->focused() == this; }

void Element::requestFocus() {
    if (pipeline_) pipeline_->requestFocus(this);
}

std::string Element::describe() const {
    std::string d = widget_.type().name();
    if (!widget_.key().empty()) d += " key=" + widget_.key();
    if (auto t = shownText(); !t.empty()) d += " \"" + t + "\"";
    return d;
}

void Element::updateChild(std::unique_ptr<Element>& slot, const Widget& widget) {
    if (!widget) {
        if (slot) {
            slot->unmount();
            slot.reset();
            markNeedsLayout();
        }
        return;
    }
    if (slot && slot->widget().canUpdate(widget)) {
        if (!slot->widget().sameInstance(widget)) slot->update(widget);
        return;
    }
    if (slot) slot->unmount();
    slot = widget.createElement();
    slot->mount(this, widget, *pipeline_);
    markNeedsLayout();
}

void Element::updateChildren(std::vector<std::unique_ptr<Element>>& children, const std::vector<Widget>& widgets) {
    std::vector<std::unique_ptr<Element>> old = std::move(children);
    children.clear();
    std::unordered_map<Key, std::size_t> byKey;
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (!old[i]->widget().key().empty()) byKey.emplace(old[i]->widget().key(), i);
    }
    std::size_t position = 0;
    for (const Widget& w : widgets) {
        if (!w) continue;
        std::unique_ptr<Element> reused;
        if (!w.key().empty()) {
            auto found = byKey.find(w.key());
            if (found != byKey.end() && old[found->second] && old[found->second]->widget().canUpdate(w)) {
                reused = std::move(old[found->second]);
            }
        } else if (position < old.size() && old[position] && old[position]->widget().key().empty() &&
                   old[position]->widget().canUpdate(w)) {
            reused = std::move(old[position]);
        }
        if (reused) {
            if (!reused->widget().sameInstance(w)) reused->update(w);
        } else {
            reused = w.createElement();
            reused->mount(this, w, *pipeline_);
        }
        children.push_back(std::move(reused));
        ++position;
    }
    for (auto& e : old) {
        if (e) e->unmount();
    }
    markNeedsLayout();
}

void setSubtreeActive(Element& root, bool active) {
    root.inactive_ = !active;
    root.visitChildren([&](Element& c) { setSubtreeActive(c, active); });
}

// --- SingleChildElement ---

void SingleChildElement::visitChildren(const std::function<void(Element&)>& visit) {
    if (child_) visit(*child_);
}

void SingleChildElement::didMount() { updateChild(child_, childWidget()); }

void SingleChildElement::didUpdate(const Widget&) { updateChild(child_, childWidget()); }

void SingleChildElement::willUnmount() {
    if (child_) {
        child_->unmount();
        child_.reset();
    }
}

// --- MultiChildElement ---

void MultiChildElement::visitChildren(const std::function<void(Element&)>& visit) {
    for (auto& c : children_) visit(*c);
}

void MultiChildElement::didMount() { updateChildren(children_, childWidgets()); }

void MultiChildElement::didUpdate(const Widget&) { updateChildren(children_, childWidgets()); }

void MultiChildElement::willUnmount() {
    for (auto& c : children_) c->unmount();
    children_.clear();
}

}  // namespace ui
