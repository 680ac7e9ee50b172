#pragma once

#include <cstddef>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/accessibility/semantics.h"
#include "ui/export.h"
#include "ui/render/geometry.h"

namespace ui {
class Element;
class Pipeline;
}  // namespace ui

namespace ui::accessibility {

// One node of the accessibility tree: a widget that can be read or used,
// or an item inside one (a list's row).
struct Node {
    // Stays the same for as long as the widget (or the item) stays.
    int id = 0;
    Semantics semantics;
    std::vector<Node> children;
    // The element that described the node; for an item, the element that
    // holds it. Valid until the element tree next changes.
    Element* element = nullptr;
    bool isItem = false;
};

// Something a screen reader is told about. `id` 0 stands for the whole tree
// (the view). `alert` is an alert node that appeared (a new page) or whose
// text changed; `liveRegion` follows the name change of a live node.
struct Change {
    enum class Kind { focus, name, value, state, reorder, alert, liveRegion };
    Kind kind;
    int id;
    friend bool operator==(const Change&, const Change&) = default;
};

// The accessibility tree of one pipeline's element tree: the readable and
// focusable widgets of the active page in reading order, flat under the
// view, with items (list rows) nested under their element. It is a
// snapshot that `update` reads anew and compares with the last one, so the
// platform layer (MSAA today; UI Automation could sit on the same nodes)
// learns what changed without hooks in every widget.
class UI_API AccessibilityTree {
public:
    explicit AccessibilityTree(Pipeline& pipeline);
    AccessibilityTree(const AccessibilityTree&) = delete;
    AccessibilityTree& operator=(const AccessibilityTree&) = delete;

    // Reads the element tree again; returns what changed since the last
    // update: focus moves, names, values and states of nodes that stayed,
    // and a reorder (of the view, or of a node with items) where nodes came
    // or went. The first update reports a reorder of the view. A new page's
    // alert comes before the focus move into the page, so that a reader says
    // where the user is before what has the focus. Each change is reported
    // once per update however often it happened in between: one update runs
    // per frame.
    std::vector<Change> update();

    const std::vector<Node>& nodes() const { return _nodes; }
    // Any node of the tree (items included), or nullptr.
    const Node* find(int id) const;
    // The node whose items include the item `id`, or nullptr (also for
    // nodes directly under the view).
    const Node* parentOf(int id) const;
    // The node of the focused element, or nullptr.
    const Node* focused() const;
    // The innermost node at a point (view coordinates), or nullptr.
    const Node* hitTest(Point point) const;

    // Actions, for the nodes of the last update. Each returns false when
    // the node is gone or does not support it.
    bool performDefaultAction(int id);
    bool setValue(int id, std::string_view value);
    // Moves the keyboard focus to the node's element (shown as keyboard
    // focus, since it did not come from a click).
    bool focus(int id);

private:
    // `clip` is where the element can be seen (the view, or a scrolling
    // view above it).
    void collect(Element& element, Rect clip, std::vector<Node>& out);
    void collectItems(Node& node, const std::vector<Item>& items);
    Element* liveElement(int id) const;

    Pipeline& _pipeline;
    std::vector<Node> _nodes;
    // Ids of items, by the id of the node that holds them and their key.
    std::map<std::pair<int, std::size_t>, int> _itemIds;
    std::map<std::pair<int, std::size_t>, int> _nextItemIds;
    bool _first = true;
};

}  // namespace ui::accessibility
