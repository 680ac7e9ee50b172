#pragma once

#include <vector>

#include "ui/render/text.h"

namespace ui {

// Keeps the last text layout and makes a new one only when the text, its
// styles or the width change: shaping text is the costly part of a frame.
// Makes every cached text layout stale (the installed fonts changed).
void invalidateTextLayouts();
unsigned textLayoutGeneration();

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

}  // namespace ui
