#include "render/text_layout_cache.h"

namespace ui {

namespace {
unsigned generation = 1;
}

void invalidateTextLayouts() { ++generation; }

bool TextLayoutCache::matches(const TextLayoutOptions& options, std::size_t spanCount) const {
    return valid_ && generation_ == generation && options.maxWidth == options_.maxWidth && options.wrap == options_.wrap &&
           options.align == options_.align && spanCount == spans_.size();
}

TextLayout TextLayoutCache::get(const std::string& text, const TextStyle& style, const TextLayoutOptions& options) {
    // Compared in place: most layouts find the text unchanged, and making a
    // span of it first would copy the text every time.
    if (matches(options, 1) && spans_[0].text == text && spans_[0].style == style) return layout_;
    return get(std::vector<TextSpan>{{text, style}}, options);
}

TextLayout TextLayoutCache::get(const std::vector<TextSpan>& spans, const TextLayoutOptions& options) {
    bool same = matches(options, spans.size());
    for (std::size_t i = 0; same && i < spans.size(); ++i) {
        same = spans[i].text == spans_[i].text && spans[i].style == spans_[i].style;
    }
    if (!same) {
        spans_ = spans;
        options_ = options;
        layout_ = spans.size() == 1 ? TextLayout(spans[0].text, spans[0].style, options) : TextLayout(spans, options);
        valid_ = true;
        generation_ = generation;
    }
    return layout_;
}

}  // namespace ui
