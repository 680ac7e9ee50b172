/*
 * Sends keys and typed text to the element that holds focus, and moves that focus on Tab or on
 * request. keyDown tries the focused element, then Tab, then the focus's ancestors; without an
 * active focus it offers the key to the whole tree. A new focus goes through request, which checks
 * the element, tells both sides and schedules a frame, while forget drops the pointer silently.
 */
#include "core/focus_manager.h"

#include <algorithm>
#include <functional>

namespace ui {

namespace {

// Shift, Ctrl and the Windows keys alone neither navigate nor type.
bool isModifierKey(KeyCode key) {
    int code = static_cast<int>(key);
    return code == 0x10 || code == 0x11 || code == 0x5B || code == 0x5C || (code >= 0xA0 && code <= 0xA3);
}

// The first active element, in tree order, that uses the key.
bool offerUnusedKey(Element& element, const KeyEvent& event) {
    if (!element.isActive()) return false;
    if (element.handleUnusedKey(event)) return true;
    // The flag makes the visit pass over the remaining siblings once one subtree has used the key.
    bool used = false;
    element.visitChildren([&](Element& child) {
        if (!used) used = offerUnusedKey(child, event);
    });
    return used;
}

}  // namespace

bool FocusManager::keyDown(const KeyEvent& event) {
    // An inactive element keeps _focused but gets no keys; they are handled as if nothing had
    // focus.
    Element* focus = _focused && _focused->isActive() ? _focused : nullptr;
    // As in Windows, the focus ring stays hidden from someone who uses only
    // the mouse, and the first key shows it where the focus already is (a
    // page's default button, focused when the page appeared).
    if (!isModifierKey(event.key)) {
        _keyboardUsed = true;
        if (focus && !_ringVisible) {
            _ringVisible = true;
            _pipeline.scheduleFrame();
        }
    }
    // The focused element comes before Tab navigation, so it can keep Tab for itself.
    if (focus && focus->handleKey(event)) return true;
    if (event.key == KeyCode::tab && !event.control() && !event.alt()) {
        move(event.shift() ? FocusDirection::backward : FocusDirection::forward);
        return true;
    }
    if (focus) {
        for (Element* e = focus->parent(); e; e = e->parent()) {
            if (e->handleUnusedKey(event)) return true;
        }
        return false;
    }
    Element* root = _pipeline.root();
    return root && offerUnusedKey(*root, event);
}

bool FocusManager::textInput(std::string_view text) {
    if (_focused && _focused->isActive()) return _focused->handleText(text);
    return false;
}

void FocusManager::setWindowFocused(bool focused) {
    if (_windowFocused == focused) return;
    _windowFocused = focused;
    _pipeline.scheduleFrame();
}

void FocusManager::request(Element* element, FocusRing ring) {
    // A null element passes and clears the focus; an element that can't take it leaves focus and
    // ring as they were.
    if (element && (!element->isMounted() || !element->isActive() || !element->isFocusable())) return;
    _ringVisible = ring == FocusRing::shown && element;
    if (element == _focused) {
        _pipeline.scheduleFrame();
        return;
    }
    Element* old = _focused;
    // Set before the callbacks, so focused() already gives the new element inside focusChanged.
    _focused = element;
    if (old) old->focusChanged(false);
    if (element) element->focusChanged(true);
    _pipeline.scheduleFrame();
}

std::vector<Element*> FocusManager::order() const {
    std::vector<Element*> order;
    std::function<void(Element&)> walk = [&](Element& e) {
        // An inactive element takes its whole subtree out of the Tab order.
        if (!e.isActive()) return;
        if (e.isFocusable()) order.push_back(&e);
        e.visitChildren(walk);
    };
    if (Element* root = _pipeline.root()) walk(*root);
    return order;
}

void FocusManager::move(FocusDirection direction) {
    std::vector<Element*> elements = order();
    if (elements.empty()) return;
    bool forward = direction == FocusDirection::forward;
    auto at = std::find(elements.begin(), elements.end(), _focused);
    std::size_t n = elements.size();
    std::size_t next;
    if (at == elements.end()) {
        next = forward ? 0 : n - 1;
    } else {
        std::size_t i = static_cast<std::size_t>(at - elements.begin());
        // Wraps at both ends: with n = 3, forward from 2 gives 3 % 3 = 0 and backward from 0 gives
        // 2 % 3 = 2. Adding n first keeps the unsigned value from going below zero.
        next = forward ? (i + 1) % n : (i + n - 1) % n;
    }
    request(elements[next], FocusRing::shown);
}

void FocusManager::forget(Element* element) {
    if (_focused == element) {
        _focused = nullptr;
        _ringVisible = false;
    }
}

}  // namespace ui
