#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/core/element.h"
#include "ui/core/widget.h"
#include "ui/export.h"
#include "ui/render/color.h"

namespace ui {

// The scroll state of one scrolling list, as its controller sees it.
// Offsets are doubles: a list of millions of rows is hundreds of millions
// of pixels long, where a float cannot tell one pixel from the next.
class UI_API ScrollPosition {
public:
    virtual ~ScrollPosition();
    virtual double offset() const = 0;
    // The largest offset: content height minus view height, at least 0.
    virtual double maxScrollExtent() const = 0;
    virtual float viewportExtent() const = 0;
    virtual void jumpTo(double offset) = 0;
};

// Lets a component read and move the scroll position of the list it is given
// to. It is attached while that list is in the tree; calls on a detached
// controller are ignored (offset and extent read 0).
class UI_API ScrollController {
public:
    explicit ScrollController(double initialOffset = 0) : _initialOffset(initialOffset) {}
    ~ScrollController();
    ScrollController(const ScrollController&) = delete;
    ScrollController& operator=(const ScrollController&) = delete;

    bool hasClients() const { return _position != nullptr; }
    double offset() const { return _position ? _position->offset() : 0; }
    double maxScrollExtent() const { return _position ? _position->maxScrollExtent() : 0; }
    float viewportExtent() const { return _position ? _position->viewportExtent() : 0; }
    // Moves at once, without animation; the list clamps the offset to its
    // range when it is laid out.
    void jumpTo(double offset) {
        if (_position) _position->jumpTo(offset);
    }

    double initialOffset() const { return _initialOffset; }
    void attach(ScrollPosition* position) { _position = position; }
    void detach(ScrollPosition* position) {
        if (_position == position) _position = nullptr;
    }

private:
    double _initialOffset;
    ScrollPosition* _position = nullptr;
};

// A vertically scrolling list whose rows are built on demand: only the rows
// in view, and a margin of `cacheExtent` above and below it, exist at any
// time, so a list of a million rows costs what a list of twenty does. Rows
// may differ in height (measured as they are built; rows not built yet are
// counted at the height of the first row measured, or `itemExtent`).
//
// The mouse wheel scrolls it, and a scrollbar at its right edge shows where
// the view is and can be dragged. Keeps its offset across rebuilds of the
// page.
struct ListView {
    std::size_t itemCount = 0;
    std::function<Widget(std::size_t index)> itemBuilder;
    ScrollController* controller = nullptr;
    // The height of every row when known in advance.
    std::optional<float> itemExtent;
    float cacheExtent = 250;
    bool scrollbar = true;
    // Rows that all fit in the view are centred in it vertically instead of
    // starting at its top (a block of content that scrolls only when it is
    // too tall).
    bool centerWhenFits = false;
    // An opaque colour to fill the view with behind the rows (the colour
    // already under it): a list with one scrolls by moving the pixels of the
    // rows it already shows, and draws only the rows that come into view.
    std::optional<Color> background;
    // What a screen reader calls the list ("Installation log"). A named list
    // is read as a list whose items are the rows in view, each by the text
    // it shows; an unnamed one is only a scrolling view, whose rows in view
    // are read widget by widget (buttons, fields, texts).
    std::string accessibleName;
};

UI_API std::unique_ptr<Element> makeElement(const ListView&);

}  // namespace ui
