#pragma once

#include <string_view>
#include <vector>

#include "ui/core/pipeline.h"

namespace ui {

// Keeps a pipeline's keyboard focus: which element has it, whether its ring
// shows, Tab order, and where keys and typed text go.
class FocusManager {
public:
    explicit FocusManager(Pipeline& pipeline) : _pipeline(pipeline) {}
    FocusManager(const FocusManager&) = delete;
    FocusManager& operator=(const FocusManager&) = delete;

    Element* focused() const { return _focused; }
    bool ringVisible() const { return _ringVisible; }
    bool keyboardUsed() const { return _keyboardUsed; }
    bool windowFocused() const { return _windowFocused; }
    void setWindowFocused(bool focused);

    void request(Element* element, FocusRing ring);
    void move(FocusDirection direction);
    std::vector<Element*> order() const;

    bool keyDown(const KeyEvent& event);
    bool textInput(std::string_view text);
    void forget(Element* element);

private:
    Pipeline& _pipeline;
    Element* _focused = nullptr;
    bool _ringVisible = false;
    bool _keyboardUsed = false;
    bool _windowFocused = true;
};

}  // namespace ui
