#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/core/constraints.h"
#include "ui/core/input.h"
#include "ui/core/widget.h"
#include "ui/export.h"
#include "ui/render/geometry.h"
#include "ui/state/provider_container.h"
#include "ui/state/subscription.h"

namespace ui {

class BuildContext;
class Canvas;
class Element;
class Pipeline;

// The container of the nearest ProviderScope above `context` (a process-wide
// one when there is none).
UI_API ProviderContainer& containerOf(const BuildContext& context);

// What `build` gets: the place of the component in the tree, through which
// it reaches its ancestors (the theme among them, through themeOf), the
// frame pipeline and the state container.
class UI_API BuildContext {
public:
    // The nearest ancestor widget of type W, or nullptr.
    template <class W>
    const W* findAncestorWidget() const;

    // Runs `callback` once at the end of the next frame, after layout and
    // paint (a scroll position's extent is known by then). Schedules that
    // frame.
    void addPostFrameCallback(std::function<void()> callback) const;
    // Pipeline of the tree this element lives in.
    Pipeline& pipeline() const;

    // --- the state container (of the nearest ProviderScope above) ---

    // The entry's current value; the component builds again whenever the
    // entry publishes a new one. Call it in build: an entry that a build no
    // longer watches stops rebuilding the component.
    template <class P>
    const typename P::Value& watch(const P& provider) const;
    // The entry's current value, without rebuilding on changes.
    template <class P>
    const typename P::Value& read(const P& provider) const {
        return containerOf(*this).read(provider);
    }
    // The notifier object of a notifier entry, to call its methods.
    template <class P>
    typename P::NotifierType& notifier(const P& provider) const {
        return containerOf(*this).notifier(provider);
    }
    // Calls `listener(previous, next)` for every value the entry publishes
    // from now until this component leaves the tree (or its page starts to
    // be replaced). Calling it again for the same entry replaces the
    // listener, so it may be called from build.
    template <class P, class F>
    void listen(const P& provider, F listener) const;

protected:
    BuildContext() = default;
    ~BuildContext() = default;

private:
    const Element& self() const;
    Element& mutableSelf() const;
};

// Collects the elements under a point, deepest first.
struct HitTestResult {
    std::vector<Element*> path;
};

// One node of the persistent tree. A widget value describes what should be
// there; the element is what is there, keeps the state between rebuilds and
// does the work: layout, paint, hit testing and input.
//
// Elements do their own layout (box constraints in, size out, parent places
// children) and painting; there is no separate render tree.
class UI_API Element : public BuildContext {
public:
    Element();
    virtual ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    const Widget& widget() const { return _widget; }
    template <class W>
    const W& widgetAs() const {
        return *_widget.as<W>();
    }
    Element* parent() const { return _parent; }
    Pipeline& pipelineRef() const { return *_pipeline; }
    int depth() const { return _depth; }
    bool isMounted() const { return _mounted; }
    // False while this subtree is on its way out (a page that is being
    // replaced): it still paints but takes no input, focus or rebuilds.
    bool isActive() const;

    // Tree maintenance, driven by the parent.
    void mount(Element* parent, const Widget& widget, Pipeline& pipeline);
    void update(const Widget& widget);
    void unmount();
    virtual void visitChildren(const std::function<void(Element&)>& visit);

    // Rebuilding (components override performRebuild).
    void markNeedsBuild();
    bool needsBuild() const { return _dirty; }
    void rebuild();

    // Layout. `layout` returns the cached size when nothing changed.
    Size layout(const BoxConstraints& constraints);
    void markNeedsLayout();
    bool needsLayout() const { return _needsLayout; }
    const BoxConstraints& constraints() const { return _constraints; }
    Size size() const { return _size; }
    Point offset() const { return _offset; }
    void setOffset(Point offset) { _offset = offset; }
    // Position in the view's coordinates (sum of the offsets above).
    Point globalOrigin() const;
    Rect globalRect() const { return Rect::fromOriginSize(globalOrigin(), _size); }

    // Painting: `origin` is where this element's top-left corner lands.
    virtual void paint(Canvas& canvas, Point origin);
    // Asks for a frame. Nothing more is needed: the frame compares what
    // every element draws with the previous frame and repaints the areas
    // that differ.
    void markNeedsPaint();

    // Hit testing, in local coordinates. The default tests the children (last
    // painted first) and adds this element when the point is inside it.
    virtual bool hitTest(HitTestResult& result, Point position);
    // Whether the element itself takes a hit where no child does (controls,
    // filled boxes that hide what lies under them).
    virtual bool hitTestSelf(Point) const { return wantsPointer() || wantsHover(); }

    // Input. The pipeline offers pointer events to the deepest element under
    // the pointer that wants them, which then gets every event until the
    // button is released.
    virtual bool wantsPointer() const { return false; }
    virtual void handlePointer(const PointerEvent&) {}
    // Hover: called when the pointer enters or leaves this element.
    virtual bool wantsHover() const { return false; }
    virtual void hoverChanged(bool) {}
    // Mouse wheel over this element (delta in notches, positive = away from
    // the user). Return true when used.
    virtual bool handleWheel(float) { return false; }
    virtual CursorKind cursor() const { return CursorKind::inherit; }

    // Keyboard focus.
    virtual bool isFocusable() const { return false; }
    virtual void focusChanged(bool) {}
    virtual bool handleKey(const KeyEvent&) { return false; }
    virtual bool handleText(std::string_view) { return false; }
    // A key that the focused element below this one did not use (or any key
    // that nothing focused took, when nothing has the focus): a dialog's
    // Enter and Escape. Offered to the focused element's ancestors, nearest
    // first. Return true when used.
    virtual bool handleUnusedKey(const KeyEvent&) { return false; }
    bool hasFocus() const;
    void requestFocus();

    // The text this element shows itself (a label, a run of text), for
    // finding widgets by text; empty when it shows none.
    virtual std::string shownText() const { return {}; }
    // A short description for test failure messages.
    virtual std::string describe() const;
    // The state container this element makes available to the elements
    // below it (a ProviderScope's); nullptr for all others.
    virtual ProviderContainer* providedContainer() const { return nullptr; }

protected:
    // Hooks for subclasses.
    virtual void didMount() {}
    virtual void didUpdate(const Widget& /*oldWidget*/) {}
    virtual void willUnmount() {}
    virtual void performRebuild() {}
    // The default lays out the only child (if any) with the same
    // constraints and takes its size.
    virtual Size performLayout(const BoxConstraints& constraints);

    // Reconciles one child slot with a new widget: keeps and updates the
    // element when type and key match, else replaces it. An empty widget
    // empties the slot.
    void updateChild(std::unique_ptr<Element>& slot, const Widget& widget);
    // Reconciles a list of children: keyed children are matched by key
    // wherever they moved, the others by position.
    void updateChildren(std::vector<std::unique_ptr<Element>>& children, const std::vector<Widget>& widgets);
    void setSize(Size size) { _size = size; }

private:
    friend class Pipeline;
    friend class BuildContext;

    Widget _widget;
    Element* _parent = nullptr;
    Pipeline* _pipeline = nullptr;
    int _depth = 0;
    bool _mounted = false;
    bool _dirty = false;
    bool _needsLayout = true;
    bool _inactive = false;
    BoxConstraints _constraints{-1, -1, -1, -1};
    Size _size{};
    Point _offset{};

    friend UI_API void setSubtreeActive(Element& root, bool active);

    // State-container subscriptions of this element. Watches are renewed by
    // every build (see rebuild); listens last until unmount.
    struct Dependency {
        const ProviderBase* provider;
        Subscription subscription;
        std::shared_ptr<void> listener;
    };
    std::vector<Dependency> _watches;
    std::vector<Dependency> _staleWatches;
    std::vector<Dependency> _listens;
    bool renewWatch(const ProviderBase* provider);
    Dependency* findListen(const ProviderBase* provider);
};

// Marks a subtree as leaving (inactive) or back in use.
UI_API void setSubtreeActive(Element& root, bool active);

template <class W>
const W* BuildContext::findAncestorWidget() const {
    for (const Element* e = self().parent(); e; e = e->parent()) {
        if (auto* w = e->widget().template as<W>()) return w;
    }
    return nullptr;
}


template <class P>
const typename P::Value& BuildContext::watch(const P& provider) const {
    Element& e = mutableSelf();
    ProviderContainer& container = containerOf(*this);
    if (!e.renewWatch(&provider)) {
        e._watches.push_back({&provider, container.watch(provider, [&e](const auto&) { e.markNeedsBuild(); }), {}});
    }
    return container.read(provider);
}

template <class P, class F>
void BuildContext::listen(const P& provider, F listener) const {
    using V = typename P::Value;
    using Listener = std::function<void(const V&, const V&)>;
    Element& e = mutableSelf();
    if (auto* existing = e.findListen(&provider)) {
        *std::static_pointer_cast<Listener>(existing->listener) = Listener(std::move(listener));
        return;
    }
    auto holder = std::make_shared<Listener>(std::move(listener));
    Subscription subscription = containerOf(*this).listen(provider, [&e, holder](const V& previous, const V& next) {
        if (e.isMounted() && e.isActive()) (*holder)(previous, next);
    });
    e._listens.push_back({&provider, std::move(subscription), holder});
}

// An element with at most one child, which it sizes like itself by default.
class UI_API SingleChildElement : public Element {
public:
    Element* child() const { return _child.get(); }
    void visitChildren(const std::function<void(Element&)>& visit) override;

protected:
    // The child widget of the current widget.
    virtual Widget childWidget() const = 0;
    void didMount() override;
    void didUpdate(const Widget& oldWidget) override;
    void willUnmount() override;

    std::unique_ptr<Element> _child;
};

// An element with a list of children.
class UI_API MultiChildElement : public Element {
public:
    const std::vector<std::unique_ptr<Element>>& children() const { return _children; }
    void visitChildren(const std::function<void(Element&)>& visit) override;

protected:
    virtual const std::vector<Widget>& childWidgets() const = 0;
    void didMount() override;
    void didUpdate(const Widget& oldWidget) override;
    void willUnmount() override;

    std::vector<std::unique_ptr<Element>> _children;
};

}  // namespace ui
