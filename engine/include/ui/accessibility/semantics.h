#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/export.h"
#include "ui/render/geometry.h"

namespace ui::accessibility {

// What a node is to assistive technology. The roles are the ones the
// engine's widgets need; each maps to one role of the platform's
// accessibility interfaces.
enum class Role {
    // Not part of the accessibility tree (decoration, layout).
    none,
    pushButton,
    editableText,
    staticText,
    progressBar,
    list,
    listItem,
    graphic,
    // A message a reader speaks when it appears, without moving the focus:
    // a page's title, with what the page says in its description.
    alert,
};

enum class States : unsigned {
    none = 0,
    focusable = 1u << 0,
    focused = 1u << 1,
    // Shown but disabled (a button without an action).
    unavailable = 1u << 2,
    // Its text is hidden (a secret): the value is never exposed.
    protectedText = 1u << 3,
    readOnly = 1u << 4,
    selectable = 1u << 5,
};

constexpr States operator|(States a, States b) { return States(unsigned(a) | unsigned(b)); }
constexpr States operator&(States a, States b) { return States(unsigned(a) & unsigned(b)); }
constexpr States operator~(States a) { return States(~unsigned(a)); }
constexpr bool has(States set, States flag) { return (set & flag) != States::none; }

// What one widget tells a screen reader about itself.
struct Semantics {
    Role role = Role::none;
    std::string name;
    // Nothing when the node has no value (or must not show it).
    std::optional<std::string> value;
    // Further text read after the name (a field's validation message).
    std::string description;
    States states = States::none;
    // Its changes are told to readers as they happen, wherever the focus
    // is (a status line): a live region.
    bool live = false;
    // The verb of the default action ("Press"), empty when there is none.
    std::string defaultAction;
    // In the view's coordinates, logical pixels.
    Rect bounds;
};

// A child node that an element supplies itself rather than through child
// elements (the rows of a list). `key` tells the items apart across updates
// (a row's index), so that an item keeps its id while it stays.
struct Item {
    std::size_t key = 0;
    Semantics semantics;
};

// Implemented by elements that appear in the accessibility tree. The tree
// asks every active element that implements it; elements that do not (rows,
// paddings, boxes) are passed through to their children.
class UI_API AccessibleElement {
public:
    AccessibleElement() = default;
    AccessibleElement(const AccessibleElement&) = delete;
    AccessibleElement& operator=(const AccessibleElement&) = delete;

    // Fills in the element's semantics. `semantics.bounds` comes in as the
    // element's rectangle; leaving the role `none` keeps the element out.
    virtual void describeSemantics(Semantics& semantics) const = 0;
    // Elements whose content is made of items (a list's rows) add them here
    // and return true; their child elements are then not visited.
    virtual bool describeItems(std::vector<Item>&) const { return false; }
    // Whether the element shows its children only inside its own rectangle
    // (a scrolling view): children outside it are left out and the nodes of
    // those partly in it are cut to it.
    virtual bool clipsChildren() const { return false; }
    // Runs the default action (a button's press). Returns false when there
    // is none or the element is disabled.
    virtual bool performDefaultAction() { return false; }
    // Replaces the value as the user would by typing it. Returns false when
    // the element takes no value or is disabled.
    virtual bool setAccessibleValue(std::string_view) { return false; }

    // A number that identifies this element in the accessibility tree for
    // as long as it exists; never reused within the process.
    int accessibilityId() const;

protected:
    ~AccessibleElement() = default;

private:
    mutable int _id = 0;
};

// A fresh id from the process-wide counter that also numbers elements.
UI_API int nextAccessibilityId();

}  // namespace ui::accessibility
