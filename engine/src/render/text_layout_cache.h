#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ui/render/text.h"

namespace ui {

// Makes every cached text layout stale (the installed fonts changed).
void invalidateTextLayouts();

// Keeps the last text layout and makes a new one only when the text, its
// styles or the width change: shaping text is the costly part of a frame.
class TextLayoutCache {
public:
    TextLayout get(const std::vector<TextSpan>& spans, const TextLayoutOptions& options);
    TextLayout get(const std::string& text, const TextStyle& style, const TextLayoutOptions& options);

private:
    // Whether the cached layout is current and was made with `options` from
    // `spanCount` spans (the spans themselves are compared by the caller).
    bool matches(const TextLayoutOptions& options, std::size_t spanCount) const;

    bool _valid = false;
    unsigned _generation = 0;
    std::vector<TextSpan> _spans;
    TextLayoutOptions _options;
    TextLayout _layout;
};

}  // namespace ui
