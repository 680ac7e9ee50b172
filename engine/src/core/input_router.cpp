#include "core/input_router.h"

#include <algorithm>

namespace ui {

namespace {

PointerEvent eventFor(const Element& target, PointerPhase phase, Point global, MouseButton button, int clicks,
                      Modifiers modifiers) {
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
    if (Element* root = pipeline_.root()) root->hitTest(result, position);
    std::erase_if(result.path, [](Element* e) { return !e->isActive(); });
    return result;
}

void InputRouter::updateHover() {
    // One hit test serves both the hover states and the cursor.
    std::vector<Element*> under;
    if (pointerInside_) under = hitTest(pointer_).path;
    std::vector<Element*> now;
    for (Element* e : under) {
        if (e->wantsHover()) now.push_back(e);
    }
    std::vector<Element*> before;
    before.swap(hovered_);
    hovered_ = now;
    for (Element* e : before) {
        if (std::find(now.begin(), now.end(), e) == now.end()) e->hoverChanged(false);
    }
    for (Element* e : now) {
        if (std::find(before.begin(), before.end(), e) == before.end()) e->hoverChanged(true);
    }
    CursorKind cursor = CursorKind::arrow;
    if (captured_) {
        if (captured_->cursor() != CursorKind::inherit) cursor = captured_->cursor();
    } else {
        for (Element* e : under) {
            if (e->cursor() != CursorKind::inherit) {
                cursor = e->cursor();
                break;
            }
        }
    }
    pipeline_.host().setCursor(cursor);
}

bool InputRouter::isHovered(const Element* element) const {
    return std::find(hovered_.begin(), hovered_.end(), element) != hovered_.end();
}

void InputRouter::pointerMove(Point position, Modifiers modifiers) {
    pointer_ = position;
    pointerInside_ = true;
    if (captured_) {
        captured_->handlePointer(
            eventFor(*captured_, PointerPhase::move, position, capturedButton_, 1, modifiers));
    }
    updateHover();
}

void InputRouter::pointerDown(Point position, MouseButton button, int clickCount, Modifiers modifiers) {
    pointer_ = position;
    pointerInside_ = true;
    updateHover();
    if (captured_) return;  // a second button while one is held
    for (Element* e : hitTest(position).path) {
        if (!e->wantsPointer()) continue;
        captured_ = e;
        capturedButton_ = button;
        e->handlePointer(eventFor(*e, PointerPhase::down, position, button, clickCount, modifiers));
        return;
    }
}

void InputRouter::pointerUp(Point position, MouseButton button, Modifiers modifiers) {
    pointer_ = position;
    if (captured_ && button == capturedButton_) {
        Element* target = captured_;
        captured_ = nullptr;
        target->handlePointer(eventFor(*target, PointerPhase::up, position, button, 1, modifiers));
    }
    updateHover();
}

void InputRouter::pointerLeave() {
    pointerInside_ = false;
    updateHover();
}

void InputRouter::wheel(Point position, float notches) {
    for (Element* e : hitTest(position).path) {
        if (e->handleWheel(notches)) return;
    }
}

void InputRouter::forget(Element* element) {
    std::erase(hovered_, element);
    if (captured_ == element) captured_ = nullptr;
}

}  // namespace ui
