#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "ui/core/input.h"
#include "ui/render/text.h"
#include "ui/widgets/text_editing.h"

namespace ui {

// Makes every cached text layout stale (the installed fonts changed).
void invalidateTextLayouts();

// Keeps the last text layout and makes a new one only when the text, its
// styles or the width change: shaping text is the costly part of a frame.
class TextLayoutCache {
public:
    TextLayout get(const std::vector<TextSpan>& spans, const TextLayoutOptions& options);
    TextLayout get(const std::string& text, const TextStyle& style, const TextLayoutOptions& options) {
        return get(std::vector<TextSpan>{{text, style}}, options);
    }

private:
    bool valid_ = false;
    unsigned generation_ = 0;
    std::vector<TextSpan> spans_;
    TextLayoutOptions options_;
    TextLayout layout_;
};

// Where a left click at byte offset `at` puts the selection of `text`, the
// same in every selectable text: one click places the caret (with Shift it
// moves the far end of `current`), two select the word around it, three the
// whole text.
TextSelection clickSelection(std::string_view text, TextSelection current, std::size_t at, int clickCount,
                             Modifiers modifiers);

}  // namespace ui
