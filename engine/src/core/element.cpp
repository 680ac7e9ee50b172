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

bool Element::isActive() const { return !_inactive; }

void Element::mount(Element* parent, const Widget& widget, Pipeline& pipeline) {
    _parent = parent;
    _pipeline = &pipeline;
    _depth = parent ? parent->_depth + 1 : 0;
    _inactive = parent ? parent->_inactive : false;
    _widget = widget;
    _mounted = true;
    _needsLayout = true;
    didMount();
}

void Element::update(const Widget& widget) {
    Widget old = std::move(_widget);
    _widget = widget;
    didUpdate(old);
    markNeedsLayout();
}

void Element::unmount() {
    // Children go first (subclasses unmount them in willUnmount), so a
    // component's state is disposed after everything it built is gone.
    willUnmount();
    _watches.clear();
    _staleWatches.clear();
    _listens.clear();
    _mounted = false;
    _dirty = false;
    _pipeline->elementUnmounted(this);
}

void Element::visitChildren(const std::function<void(Element&)>&) {}

void Element::markNeedsBuild() {
    if (!_mounted || _dirty || _inactive) return;
    _dirty = true;
    _pipeline->scheduleBuild(this);
}

void Element::rebuild() {
    if (!_mounted) return;
    _dirty = false;
    // What this build watches stays watched; what it no longer watches is
    // dropped when it ends.
    _staleWatches = std::move(_watches);
    _watches.clear();
    performRebuild();
    _staleWatches.clear();
}

bool Element::renewWatch(const ProviderBase* provider) {
    for (auto& d : _watches) {
        if (d.provider == provider) return true;
    }
    for (auto it = _staleWatches.begin(); it != _staleWatches.end(); ++it) {
        if (it->provider == provider) {
            _watches.push_back(std::move(*it));
            _staleWatches.erase(it);
            return true;
        }
    }
    return false;
}

Element::Dependency* Element::findListen(const ProviderBase* provider) {
    for (auto& d : _listens) {
        if (d.provider == provider) return &d;
    }
    return nullptr;
}

Size Element::layout(const BoxConstraints& constraints) {
    if (!_needsLayout && constraints == _constraints) return _size;
    _constraints = constraints;
    _size = constraints.constrain(performLayout(constraints));
    _needsLayout = false;
    return _size;
}

// By default an element takes the size of the child visited last and puts that child at its own
// origin; with no child it is as small as allowed.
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
    for (Element* e = this; e; e = e->_parent) e->_needsLayout = true;
    if (_pipeline) _pipeline->scheduleFrame();
}

void Element::markNeedsPaint() {
    if (_pipeline) _pipeline->scheduleFrame();
}

Point Element::globalOrigin() const {
    Point p{};
    for (const Element* e = this; e; e = e->_parent) p = p + e->_offset;
    return p;
}

void Element::paint(Canvas& canvas, Point origin) {
    visitChildren([&](Element& c) { c.paint(canvas, origin + c.offset()); });
}

bool Element::hitTest(HitTestResult& result, Point position) {
    if (!Rect{0, 0, _size.width, _size.height}.contains(position)) return false;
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

bool Element::hasFocus() const { return _pipeline && _pipeline->focused() == this; }

void Element::requestFocus() {
    if (_pipeline) _pipeline->requestFocus(this);
}

std::string Element::describe() const {
    std::string d = _widget.type().name();
    if (!_widget.key().empty()) d += " key=" + _widget.key();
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
    slot->mount(this, widget, *_pipeline);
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
            reused->mount(this, w, *_pipeline);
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
    root._inactive = !active;
    root.visitChildren([&](Element& c) { setSubtreeActive(c, active); });
}

// --- SingleChildElement ---

void SingleChildElement::visitChildren(const std::function<void(Element&)>& visit) {
    if (_child) visit(*_child);
}

void SingleChildElement::didMount() { updateChild(_child, childWidget()); }

void SingleChildElement::didUpdate(const Widget&) { updateChild(_child, childWidget()); }

void SingleChildElement::willUnmount() {
    if (_child) {
        _child->unmount();
        _child.reset();
    }
}

// --- MultiChildElement ---

void MultiChildElement::visitChildren(const std::function<void(Element&)>& visit) {
    for (auto& c : _children) visit(*c);
}

void MultiChildElement::didMount() { updateChildren(_children, childWidgets()); }

void MultiChildElement::didUpdate(const Widget&) { updateChildren(_children, childWidgets()); }

void MultiChildElement::willUnmount() {
    for (auto& c : _children) c->unmount();
    _children.clear();
}

}  // namespace ui
