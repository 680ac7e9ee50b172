#pragma once

namespace ui {

// A button that a DialogPage can press for Enter or Escape.
class DialogButton {
public:
    virtual bool isDefaultButton() const = 0;
    virtual bool isCancelButton() const = 0;
    // Presses it as a click would; false (and nothing happens) while it is
    // disabled.
    virtual bool pressForDialog() = 0;
    // Whether it can take the focus now (enabled, on an active page).
    virtual bool canFocusForDialog() const = 0;

protected:
    ~DialogButton() = default;
};

}  // namespace ui
