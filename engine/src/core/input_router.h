#pragma once

#include <vector>

#include "ui/core/pipeline.h"

namespace ui {

// Routes the pointer to a pipeline's tree: what is under it (hover looks
// and the cursor), which element holds it while a button is down, and which
// element takes a turn of the wheel.
class InputRouter {
public:
    explicit InputRouter(Pipeline& pipeline) : pipeline_(pipeline) {}
    InputRouter(const InputRouter&) = delete;
    InputRouter& operator=(const InputRouter&) = delete;

    HitTestResult hitTest(Point position) const;
    // Runs after every layout and pointer event.
    void updateHover();
    bool isHovered(const Element* element) const;
    Point pointerPosition() const { return pointer_; }
    bool pointerInside() const { return pointerInside_; }
    bool wantsPointerLeave() const { return pointerInside_ && (!hovered_.empty() || captured_ != nullptr); }

    void pointerMove(Point position, Modifiers modifiers);
    void pointerDown(Point position, MouseButton button, int clickCount, Modifiers modifiers);
    void pointerUp(Point position, MouseButton button, Modifiers modifiers);
    void pointerLeave();
    void wheel(Point position, float notches);
    void forget(Element* element);

private:
    Pipeline& pipeline_;
    Point pointer_{-1, -1};
    bool pointerInside_ = false;
    std::vector<Element*> hovered_;
    Element* captured_ = nullptr;
    MouseButton capturedButton_ = MouseButton::none;
};

}  // namespace ui
