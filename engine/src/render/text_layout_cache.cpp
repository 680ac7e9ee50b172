/*
 * Reuses one stored layout for as long as its spans, options and generation still match. The
 * single-string get checks the stored span in place and otherwise hands over to the span list
 * version, the one place that stores a new layout. Invalidation needs no list of caches: it bumps
 * a shared counter, and a cache notices the difference at its next get.
 */
#include "render/text_layout_cache.h"

namespace ui {

namespace {
unsigned generation = 1;
}

void invalidateTextLayouts() { ++generation; }

// The counts must agree before either get may index _spans.
bool TextLayoutCache::matches(const TextLayoutOptions& options, std::size_t spanCount) const {
    return _valid && _generation == generation && options.maxWidth == _options.maxWidth && options.wrap == _options.wrap &&
           options.align == _options.align && spanCount == _spans.size();
}

TextLayout TextLayoutCache::get(const std::string& text, const TextStyle& style, const TextLayoutOptions& options) {
    // Compared in place: most layouts find the text unchanged, and making a
    // span of it first would copy the text every time.
    if (matches(options, 1) && _spans[0].text == text && _spans[0].style == style) return _layout;
    return get(std::vector<TextSpan>{{text, style}}, options);
}

TextLayout TextLayoutCache::get(const std::vector<TextSpan>& spans, const TextLayoutOptions& options) {
    bool same = matches(options, spans.size());
    for (std::size_t i = 0; same && i < spans.size(); ++i) {
        same = spans[i].text == _spans[i].text && spans[i].style == _spans[i].style;
    }
    if (!same) {
        _spans = spans;
        _options = options;
        _layout = spans.size() == 1 ? TextLayout(spans[0].text, spans[0].style, options) : TextLayout(spans, options);
        _valid = true;
        _generation = generation;
    }
    return _layout;
}

}  // namespace ui
