#include "ui/accessibility/accessibility_tree.h"

#include <atomic>
#include <unordered_map>

#include "ui/core/element.h"
#include "ui/core/pipeline.h"

namespace ui::accessibility {

// The first id given is 1, which leaves 0 to mean "no id yet" in an element and "the whole list"
// in a reorder change. Elements and items draw from this one counter, so their ids never collide.
int nextAccessibilityId() {
    static std::atomic<int> last{0};
    return ++last;
}

int AccessibleElement::accessibilityId() const {
    if (_id == 0) _id = nextAccessibilityId();
    return _id;
}

namespace {

// Every node of a tree by id, items included.
void index(const std::vector<Node>& nodes, std::unordered_map<int, const Node*>& out) {
    for (const Node& n : nodes) {
        // The map points into the vectors, so these must not change while it is in use.
        out.emplace(n.id, &n);
        index(n.children, out);
    }
}

std::vector<int> idsOf(const std::vector<Node>& nodes) {
    std::vector<int> ids;
    ids.reserve(nodes.size());
    for (const Node& n : nodes) ids.push_back(n.id);
    return ids;
}

const Node* findIn(const std::vector<Node>& nodes, int id) {
    for (const Node& n : nodes) {
        if (n.id == id) return &n;
        if (const Node* found = findIn(n.children, id)) return found;
    }
    return nullptr;
}

const Node* hitIn(const std::vector<Node>& nodes, Point point) {
    // Later nodes lie over earlier ones (a field's button over the field).
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        // Children are asked before their parent, so an item wins over the list that holds it.
        if (const Node* child = hitIn(it->children, point)) return child;
        if (it->semantics.bounds.contains(point)) return &*it;
    }
    return nullptr;
}

// The part of `r` inside `clip`; `r` itself when all of it is inside (the
// overlap, computed from the edges, would not be exactly the same numbers).
Rect cutTo(Rect clip, Rect r) {
    bool inside = r.x >= clip.x && r.y >= clip.y && r.right() <= clip.right() && r.bottom() <= clip.bottom();
    return inside ? r : clip.intersected(r);
}

}  // namespace

AccessibilityTree::AccessibilityTree(Pipeline& pipeline) : _pipeline(pipeline) {}

// Nodes of nested elements go into the same `out` as their ancestors' nodes; only items become
// children of a node.
void AccessibilityTree::collect(Element& element, Rect clip, std::vector<Node>& out) {
    if (!element.isActive()) return;
    Rect bounds = element.globalRect();
    // Out of sight (scrolled away): neither it nor anything in it is read.
    // An element of no size may still hold children that have one.
    if (bounds.width > 0 && bounds.height > 0 && clip.intersected(bounds).width <= 0) return;
    if (auto* accessible = dynamic_cast<AccessibleElement*>(&element)) {
        Semantics semantics;
        semantics.bounds = bounds;
        accessible->describeSemantics(semantics);
        // Cut only now, because describeSemantics may have replaced the bounds set above.
        semantics.bounds = cutTo(clip, semantics.bounds);
        std::vector<Item> items;
        bool hasItems = accessible->describeItems(items);
        if (semantics.role != Role::none) {
            // Focus is the pipeline's to say, the same for every widget.
            if (element.isFocusable()) semantics.states = semantics.states | States::focusable;
            if (element.hasFocus()) semantics.states = semantics.states | States::focused;
            Node node{.id = accessible->accessibilityId(), .semantics = std::move(semantics), .element = &element};
            if (hasItems) collectItems(node, items);
            // Added before the children are visited: the parent is read first, and hitIn, which
            // searches backwards, finds the children before it.
            out.push_back(std::move(node));
        }
        // The items stand for the element's content, so its child elements are not read a second
        // time.
        if (hasItems) return;
        // `clip` is this call's own copy, so the narrowing reaches only the subtree. With a clip
        // from y 0 to 100 and a view from 80 to 200, its children are cut to 80 to 100.
        if (accessible->clipsChildren()) clip = clip.intersected(bounds);
    }
    element.visitChildren([&](Element& child) { collect(child, clip, out); });
}

void AccessibilityTree::collectItems(Node& node, const std::vector<Item>& items) {
    for (const Item& item : items) {
        auto key = std::make_pair(node.id, item.key);
        auto known = _itemIds.find(key);
        int id = known != _itemIds.end() ? known->second : nextAccessibilityId();
        _nextItemIds.emplace(key, id);
        node.children.push_back({.id = id, .semantics = item.semantics, .element = node.element, .isItem = true});
    }
}

std::vector<Change> AccessibilityTree::update() {
    std::vector<Node> before = std::move(_nodes);
    _nodes.clear();
    _nextItemIds.clear();
    if (Element* root = _pipeline.root()) collect(*root, root->globalRect(), _nodes);
    _itemIds = std::move(_nextItemIds);
    _nextItemIds.clear();

    std::unordered_map<int, const Node*> old, now;
    index(before, old);
    index(_nodes, now);

    std::vector<Change> changes;
    if (_first || idsOf(before) != idsOf(_nodes)) changes.push_back({Change::Kind::reorder, 0});
    // Nodes with items that stayed but whose items came, went or moved.
    for (const auto& [id, node] : now) {
        auto was = old.find(id);
        if (was != old.end() && !node->isItem && idsOf(was->second->children) != idsOf(node->children)) {
            changes.push_back({Change::Kind::reorder, id});
        }
    }

    // A page's alert: when it appears, or when what it says changes (the
    // same page shown with another outcome). Before the focus move, so that
    // the page is heard before the control that has the focus in it.
    for (const auto& [id, node] : now) {
        if (node->semantics.role != Role::alert) continue;
        auto was = old.find(id);
        bool changed = was == old.end() || was->second->semantics.name != node->semantics.name ||
                       was->second->semantics.description != node->semantics.description;
        if (changed && !node->semantics.name.empty()) changes.push_back({Change::Kind::alert, id});
    }

    const Node* focusedBefore = nullptr;
    for (const auto& [id, node] : old) {
        if (has(node->semantics.states, States::focused)) focusedBefore = node;
    }
    const Node* focusedNow = focused();
    if (focusedNow && (_first || !focusedBefore || focusedBefore->id != focusedNow->id)) {
        changes.push_back({Change::Kind::focus, focusedNow->id});
    }

    // In reading order, so that a reader hears changes top to bottom.
    std::vector<const Node*> ordered;
    auto flatten = [&](auto& self, const std::vector<Node>& nodes) -> void {
        for (const Node& n : nodes) {
            ordered.push_back(&n);
            self(self, n.children);
        }
    };
    flatten(flatten, _nodes);
    for (const Node* node : ordered) {
        auto was = old.find(node->id);
        if (was == old.end()) continue;
        const Semantics& a = was->second->semantics;
        const Semantics& b = node->semantics;
        if (a.name != b.name && b.role != Role::alert) {
            changes.push_back({Change::Kind::name, node->id});
            if (b.live) changes.push_back({Change::Kind::liveRegion, node->id});
        }
        if (a.value != b.value) changes.push_back({Change::Kind::value, node->id});
        // Focus moves are told as such, not as state changes.
        if ((a.states & ~States::focused) != (b.states & ~States::focused)) {
            changes.push_back({Change::Kind::state, node->id});
        }
    }
    _first = false;
    return changes;
}

const Node* AccessibilityTree::find(int id) const { return findIn(_nodes, id); }

const Node* AccessibilityTree::parentOf(int id) const {
    for (const Node& n : _nodes) {
        for (const Node& item : n.children) {
            if (item.id == id) return &n;
        }
    }
    return nullptr;
}

const Node* AccessibilityTree::focused() const {
    for (const Node& n : _nodes) {
        if (has(n.semantics.states, States::focused)) return &n;
    }
    return nullptr;
}

const Node* AccessibilityTree::hitTest(Point point) const { return hitIn(_nodes, point); }

Element* AccessibilityTree::liveElement(int id) const {
    const Node* node = find(id);
    // An item's node carries its owner's element, so without the isItem test an action on a row
    // would hit the whole list.
    if (!node || node->isItem || !node->element || !node->element->isMounted() || !node->element->isActive()) {
        return nullptr;
    }
    return node->element;
}

bool AccessibilityTree::performDefaultAction(int id) {
    Element* element = liveElement(id);
    // The cast of a null element is null, so a stale id and an element without accessibility both
    // end in false.
    auto* accessible = dynamic_cast<AccessibleElement*>(element);
    return accessible && accessible->performDefaultAction();
}

bool AccessibilityTree::setValue(int id, std::string_view value) {
    Element* element = liveElement(id);
    auto* accessible = dynamic_cast<AccessibleElement*>(element);
    return accessible && accessible->setAccessibleValue(value);
}

bool AccessibilityTree::focus(int id) {
    Element* element = liveElement(id);
    if (!element || !element->isFocusable()) return false;
    _pipeline.requestFocus(element, FocusRing::shown);
    return _pipeline.focused() == element;
}

}  // namespace ui::accessibility
