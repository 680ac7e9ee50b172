/*
 * A single element type shows both plain and rich text, asking its widget at each step which of
 * the two it holds. Layout picks the string or the spans and stores the result, which painting
 * then draws without measuring again. Accessibility and text queries read the widget directly and
 * so do not depend on a layout having run.
 */
#include "ui/widgets/text.h"

#include "ui/accessibility/semantics.h"
#include "ui/render/canvas.h"
#include "ui/widgets/theme.h"
#include "widgets/text_element.h"

namespace ui {

namespace {

class TextElement final : public Element, public accessibility::AccessibleElement {
public:
    void paint(Canvas& canvas, Point origin) override {
        // Null when the widget is a RichText; the other methods tell the two apart in the same
        // way.
        auto* t = widget().as<Text>();
        if (t && t->wrap == TextWrap::ellipsis) {
            // The box is the cut: no glyph past it, also where a text engine
            // draws a trimmed line without its ellipsis.
            ScopedClip clip(canvas, Rect::fromOriginSize(origin, size()));
            canvas.drawTextLayout(_layout, origin);
            return;
        }
        canvas.drawTextLayout(_layout, origin);
    }
    void describeSemantics(accessibility::Semantics& s) const override {
        s.name = shownText();
        // An empty text leaves the role and states as the caller set them, so it is not announced
        // as static text.
        if (s.name.empty()) return;
        s.role = accessibility::Role::staticText;
        s.states = accessibility::States::readOnly;
        if (auto* t = widget().as<Text>()) s.live = t->live;
    }
    std::string shownText() const override {
        if (auto* t = widget().as<Text>()) return t->text;
        std::string all;
        // Spans are joined without a separator, as they are parts of one running text: "ab" and
        // "cd" give "abcd".
        for (auto& span : widgetAs<RichText>().spans) all += span.text;
        return all;
    }

protected:
    Size performLayout(const BoxConstraints& c) override {
        TextLayoutOptions options{.maxWidth = c.maxWidth};
        if (auto* t = widget().as<Text>()) {
            options.wrap = t->wrap;
            options.align = t->align;
            // A style set on the widget wins over the theme's body style. Spans are passed on
            // without such a default.
            _layout = _cache.get(t->text, t->style.value_or(themeOf(*this).bodyMedium()), options);
        } else {
            auto& r = widgetAs<RichText>();
            options.wrap = r.wrap;
            options.align = r.align;
            _layout = _cache.get(r.spans, options);
        }
        // For a text 80 wide and a maximum width of 200, start alignment reports 80 and any other
        // alignment 200. With no bounded width it stays 80, since there is no finite width to
        // fill.
        Size s = _layout.size();
        // Aligned text is placed within the width it was given.
        if (options.align != TextAlign::start && c.hasBoundedWidth()) s.width = c.maxWidth;
        return s;
    }

private:
    TextLayoutCache _cache;
    TextLayout _layout;
};

}  // namespace

std::unique_ptr<Element> makeElement(const Text&) { return std::make_unique<TextElement>(); }
std::unique_ptr<Element> makeElement(const RichText&) { return std::make_unique<TextElement>(); }

}  // namespace ui
