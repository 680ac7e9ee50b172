#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/core/element.h"
#include "ui/export.h"
#include "ui/render/text.h"

namespace ui {

// A piece of text in one style; wraps at the width it is given unless told
// not to. Without a style it is set in the theme's bodyMedium.
struct Text {
    std::string text;
    std::optional<TextStyle> style;
    TextAlign align = TextAlign::start;
    TextWrap wrap = TextWrap::wrap;
    // A status line: screen readers are told each new text as it comes,
    // without the focus moving to it.
    bool live = false;
};

// Text made of runs in different styles (a two-colour word).
struct RichText {
    std::vector<TextSpan> spans;
    TextAlign align = TextAlign::start;
    TextWrap wrap = TextWrap::wrap;
};

UI_API std::unique_ptr<Element> makeElement(const Text&);
UI_API std::unique_ptr<Element> makeElement(const RichText&);

}  // namespace ui
