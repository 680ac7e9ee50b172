#pragma once

#include <memory>
#include <string>

#include "ui/core/element.h"
#include "ui/core/widget.h"
#include "ui/export.h"

namespace ui {

// One page of a dialog or a wizard, with the keys and the announcement that
// Windows dialogs give their pages.
//
// Keys: Enter presses the page's default button (a button with isDefault)
// while it is enabled, unless the focus is on another button (which takes
// Enter itself) or in a text field: a field that does not use Enter leaves
// it unused, it does not submit the page. Escape presses the cancel button
// (isCancel) while it is enabled, wherever the focus is. Either does
// nothing while its button is disabled or missing.
//
// Focus: when the page is first laid out and nothing on it has the focus
// (no field took it), the default button takes it. Its ring shows only
// once a key has been pressed in the view, as Windows hides keyboard cues
// from a mouse user.
//
// Screen readers: the page is an alert named `title` with `description`
// (what the page says: an outcome, an explanation), which readers speak
// when the page appears, before the control that has the focus.
struct DialogPage {
    Widget child;
    std::string title;
    std::string description;
};

UI_API std::unique_ptr<Element> makeElement(const DialogPage&);

}  // namespace ui
