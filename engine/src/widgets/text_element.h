#pragma once

#include <cstddef>
#include <string_view>

#include "render/text_layout_cache.h"
#include "ui/core/input.h"
#include "ui/widgets/text_editing.h"

namespace ui {

// Where a left click at byte offset `at` puts the selection of `text`, the
// same in every selectable text: one click places the caret (with Shift it
// moves the far end of `current`), two select the word around it, three the
// whole text.
TextSelection clickSelection(std::string_view text, TextSelection current, std::size_t at, int clickCount,
                             Modifiers modifiers);

}  // namespace ui
