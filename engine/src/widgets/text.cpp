#include "ui/widgets/text.h"

#include "ui/render/canvas.h"
#include "ui/widgets/theme.h"
#include "widgets/text_element.h"

namespace ui {

namespace {
unsigned generation = 1;
}

void invalidateTextLayouts() { ++generation; }

TextLayout TextLayoutCache::get(const std::vector<TextSpan>& spans, const TextLayoutOptions& options) {
    bool same = valid_ && generation_ == generation && options.maxWidth == options_.maxWidth && options.wrap == options_.wrap &&
                options.align == options_.align && spans.size() == spans_.size();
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

namespace {

class TextElement final : public Element {
public:
    void paint(Canvas& canvas, Point origin) override { canvas.drawTextLayout(layout_, origin); }
    std::string shownText() const override {
        if (auto* t = widget().as<Text>()) return t->text;
        std::string all;
        for (auto& span : widgetAs<RichText>().spans) all += span.text;
        return all;
    }

protected:
    Size performLayout(const BoxConstraints& c) override {
        std::vector<TextSpan> spans;
        TextLayoutOptions options{.maxWidth = c.maxWidth};
        if (auto* t = widget().as<Text>()) {
            spans.push_back({t->text, t->style.value_or(theme().bodyMedium())});
            options.wrap = t->wrap;
            options.align = t->align;
        } else {
            auto& r = widgetAs<RichText>();
            spans = r.spans;
            options.wrap = r.wrap;
            options.align = r.align;
        }
        layout_ = cache_.get(spans, options);
        Size s = layout_.size();
        // Aligned text is placed within the width it was given.
        if (options.align != TextAlign::start && c.hasBoundedWidth()) s.width = c.maxWidth;
        return s;
    }

private:
    TextLayoutCache cache_;
    TextLayout layout_;
};

}  // namespace

std::unique_ptr<Element> makeElement(const Text&) { return std::make_unique<TextElement>(); }
std::unique_ptr<Element> makeElement(const RichText&) { return std::make_unique<TextElement>(); }

}  // namespace ui
