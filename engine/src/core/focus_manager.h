#pragma once

#include <string_view>
#include <vector>

#include "ui/core/pipeline.h"

namespace ui {

// Keeps a pipeline's keyboard focus: which element has it, whether its ring
// shows, Tab order, and where keys and typed text go.
class FocusManager {
public:
    explicit FocusManager(Pipeline& pipeline) : pipeline_(pipeline) {}
    FocusManager(const FocusManager&) = delete;
    FocusManager& operator=(const FocusManager&) = delete;

    Element* focused() const { return focused_; }
    bool ringVisible() const { return ringVisible_; }
    bool keyboardUsed() const { return keyboardUsed_; }
    bool windowFocused() const { return windowFocused_; }
    void setWindowFocused(bool focused);

    void request(Element* element, FocusRing ring);
    void move(FocusDirection direction);
    std::vector<Element*> order() const;

    bool keyDown(const KeyEvent& event);
    bool textInput(std::string_view text);
    void forget(Element* element);

private:
    Pipeline& pipeline_;
    Element* focused_ = nullptr;
    bool ringVisible_ = false;
    bool keyboardUsed_ = false;
    bool windowFocused_ = true;
};

}  // namespace ui
