/*
 * Turns pointer positions into events, hover changes and a cursor. Each route starts from a hit
 * test of the tree, except that a pressed element is captured and gets the moves and the release
 * wherever the pointer is. Move, down, up and leave all run updateHover, which compares the new
 * hit path with _hovered.
 */
#include "core/input_router.h"

#include <algorithm>

namespace ui {

namespace {

PointerEvent eventFor(const Element& target, PointerPhase phase, Point global, MouseButton button, int clicks,
                      Modifiers modifiers) {
    // Position is relative to the target: global (120, 50) on an element at (100, 40) gives (20,
    // 10).
    return {.phase = phase,
            .position = global - target.globalOrigin(),
            .global = global,
            .button = button,
            .clickCount = clicks,
            .modifiers = modifiers};
}

}  // namespace

HitTestResult InputRouter::hitTest(Point position) const {
    HitTestResult result;
    if (Element* root = _pipeline.root()) root->hitTest(result, position);
    std::erase_if(result.path, [](Element* e) { return !e->isActive(); });
    return result;
}

void InputRouter::updateHover() {
    // One hit test serves both the hover states and the cursor.
    std::vector<Element*> under;
    // With the pointer outside, the path stays empty, so every hovered element is told it lost the
    // hover.
    if (_pointerInside) under = hitTest(_pointer).path;
    std::vector<Element*> now;
    for (Element* e : under) {
        if (e->wantsHover()) now.push_back(e);
    }
    std::vector<Element*> before;
    before.swap(_hovered);
    // Replaced before the callbacks, so isHovered answers with the new state inside hoverChanged.
    _hovered = now;
    for (Element* e : before) {
        if (std::find(now.begin(), now.end(), e) == now.end()) e->hoverChanged(false);
    }
    for (Element* e : now) {
        if (std::find(before.begin(), before.end(), e) == before.end()) e->hoverChanged(true);
    }
    CursorKind cursor = CursorKind::arrow;
    // While a button is held, the captured element decides the cursor, even when the pointer is
    // over something else.
    if (_captured) {
        if (_captured->cursor() != CursorKind::inherit) cursor = _captured->cursor();
    } else {
        for (Element* e : under) {
            if (e->cursor() != CursorKind::inherit) {
                cursor = e->cursor();
                break;
            }
        }
    }
    _pipeline.host().setCursor(cursor);
}

bool InputRouter::isHovered(const Element* element) const {
    return std::find(_hovered.begin(), _hovered.end(), element) != _hovered.end();
}

void InputRouter::pointerMove(Point position, Modifiers modifiers) {
    _pointer = position;
    _pointerInside = true;
    if (_captured) {
        _captured->handlePointer(
            eventFor(*_captured, PointerPhase::move, position, _capturedButton, 1, modifiers));
    }
    updateHover();
}

void InputRouter::pointerDown(Point position, MouseButton button, int clickCount, Modifiers modifiers) {
    _pointer = position;
    _pointerInside = true;
    updateHover();
    if (_captured) return;  // a second button while one is held
    for (Element* e : hitTest(position).path) {
        if (!e->wantsPointer()) continue;
        _captured = e;
        _capturedButton = button;
        e->handlePointer(eventFor(*e, PointerPhase::down, position, button, clickCount, modifiers));
        return;
    }
}

void InputRouter::pointerUp(Point position, MouseButton button, Modifiers modifiers) {
    _pointer = position;
    // Only the button that began the capture ends it; releasing another one just refreshes the
    // hover.
    if (_captured && button == _capturedButton) {
        Element* target = _captured;
        // Cleared before the event is handled, so the handler can't see itself as captured and
        // updateHover picks the cursor from what is under the pointer.
        _captured = nullptr;
        target->handlePointer(eventFor(*target, PointerPhase::up, position, button, 1, modifiers));
    }
    updateHover();
}

void InputRouter::pointerLeave() {
    _pointerInside = false;
    updateHover();
}

void InputRouter::wheel(Point position, float notches) {
    // Elements are offered the wheel in path order until one reports that it used it.
    for (Element* e : hitTest(position).path) {
        if (e->handleWheel(notches)) return;
    }
}

void InputRouter::forget(Element* element) {
    std::erase(_hovered, element);
    // A captured element that goes away gets no up event; the later release finds no capture.
    if (_captured == element) _captured = nullptr;
}

}  // namespace ui
