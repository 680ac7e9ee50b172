#pragma once

#include <vector>

#include "ui/core/pipeline.h"

namespace ui {

// Routes the pointer to a pipeline's tree: what is under it (hover looks
// and the cursor), which element holds it while a button is down, and which
// element takes a turn of the wheel.
class InputRouter {
public:
    explicit InputRouter(Pipeline& pipeline) : _pipeline(pipeline) {}
    InputRouter(const InputRouter&) = delete;
    InputRouter& operator=(const InputRouter&) = delete;

    HitTestResult hitTest(Point position) const;
    // Runs after every layout and pointer event.
    void updateHover();
    bool isHovered(const Element* element) const;
    Point pointerPosition() const { return _pointer; }
    bool pointerInside() const { return _pointerInside; }
    bool wantsPointerLeave() const { return _pointerInside && (!_hovered.empty() || _captured != nullptr); }

    void pointerMove(Point position, Modifiers modifiers);
    void pointerDown(Point position, MouseButton button, int clickCount, Modifiers modifiers);
    void pointerUp(Point position, MouseButton button, Modifiers modifiers);
    void pointerLeave();
    void wheel(Point position, float notches);
    void forget(Element* element);

private:
    Pipeline& _pipeline;
    Point _pointer{-1, -1};
    bool _pointerInside = false;
    std::vector<Element*> _hovered;
    Element* _captured = nullptr;
    MouseButton _capturedButton = MouseButton::none;
};

}  // namespace ui
