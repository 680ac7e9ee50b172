#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/core/element.h"
#include "ui/core/widget.h"
#include "ui/export.h"
#include "ui/render/text.h"
#include "ui/widgets/text_editing.h"

namespace ui {

// When a text field runs its validator and shows the message.
enum class AutovalidateMode {
    disabled,
    always,
    // From the user's first edit of the field on (an untouched field shows
    // no message, even when its value would fail).
    onUserInteraction,
};

// Returns the message to show for a value, or nothing when it is fine.
using Validator = std::function<std::optional<std::string>(const std::string&)>;

// A single-line text field in the theme's input look: fill, outline by state
// (normal, focused, in error), hint while empty, the validator's message
// under it. Keyboard editing as in Windows edit boxes (word moves,
// Home/End, Shift to select, Ctrl+A/C/X/V), mouse selection (click, drag,
// double-click for a word), a context menu with Cut, Copy, Paste and Select
// All, and horizontal scrolling when the text is wider than the field.
//
// While `obscureText` is set the text is drawn as bullets and cannot be
// copied or cut.
//
// Without a controller the field keeps its own text, which survives
// rebuilds of the page (the element keeps it) but not the page itself.
struct TextField {
    TextEditingController* controller = nullptr;
    std::string hint;
    std::optional<TextStyle> style;
    bool obscureText = false;
    Validator validator;
    AutovalidateMode autovalidateMode = AutovalidateMode::onUserInteraction;
    // Called after every edit by the user, with the new text.
    std::function<void(const std::string&)> onChanged;
    // Shown inside the field at its right end (an IconButton).
    Widget suffix;
    // Takes the keyboard focus when it appears.
    bool autofocus = false;
    bool enabled = true;
    // What a screen reader calls the field: the label the page shows above
    // it ("PBX Domain"). Without one the hint is read instead.
    std::string accessibleName;
};

UI_API std::unique_ptr<Element> makeElement(const TextField&);

// Selectable, read-only text: select with the mouse (drag, double-click for
// a word), copy with Ctrl+C or the context menu. No caret is shown.
struct SelectableText {
    std::string text;
    std::optional<TextStyle> style;
};

UI_API std::unique_ptr<Element> makeElement(const SelectableText&);

}  // namespace ui
