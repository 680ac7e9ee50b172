#include <algorithm>
#include <cctype>
#include <cmath>

#include "render/text_layout_impl.h"

namespace ui {
namespace {

using render::ComPtr;

// DirectWrite wants a finite box; this is wider than any text we lay out.
constexpr float kUnbounded = 1.0e6f;

// Ascent and descent of the font that `style` resolves to, in logical pixels.
struct VerticalMetrics {
    float ascent = 0;
    float descent = 0;
};

VerticalMetrics fontMetrics(IDWriteFontCollection* collection, const std::wstring& family, const TextStyle& style) {
    VerticalMetrics out{style.size * 0.9f, style.size * 0.25f};
    UINT32 index = 0;
    BOOL exists = FALSE;
    ComPtr<IDWriteFontFamily> fontFamily;
    ComPtr<IDWriteFont> font;
    if (!collection || FAILED(collection->FindFamilyName(family.c_str(), &index, &exists)) || !exists ||
        FAILED(collection->GetFontFamily(index, fontFamily.GetAddressOf())) ||
        FAILED(fontFamily->GetFirstMatchingFont(DWRITE_FONT_WEIGHT(style.weight), DWRITE_FONT_STRETCH_NORMAL,
                                                DWRITE_FONT_STYLE_NORMAL, font.GetAddressOf()))) {
        return out;
    }
    DWRITE_FONT_METRICS m{};
    font->GetMetrics(&m);
    if (m.designUnitsPerEm == 0) return out;
    out.ascent = style.size * m.ascent / m.designUnitsPerEm;
    out.descent = style.size * m.descent / m.designUnitsPerEm;
    return out;
}

bool isWordByte(unsigned char c) { return c >= 0x80 || std::isalnum(c) || c == '_'; }

}  // namespace

UINT32 TextLayout::Impl::unitOfByte(std::size_t byte) const {
    auto it = std::upper_bound(byteOfUnit.begin(), byteOfUnit.end(), UINT32(byte));
    return UINT32(std::max<std::ptrdiff_t>(0, (it - byteOfUnit.begin()) - 1));
}

std::size_t TextLayout::Impl::byteOfUnitClamped(UINT32 unit) const {
    return byteOfUnit[std::min<std::size_t>(unit, byteOfUnit.size() - 1)];
}

TextLayout::TextLayout(std::string_view text, const TextStyle& style, const TextLayoutOptions& options) {
    TextSpan span{std::string(text), style};
    *this = TextLayout(std::span<const TextSpan>(&span, 1), options);
}

TextLayout::TextLayout(std::span<const TextSpan> spans, const TextLayoutOptions& options) {
    auto* system = render::RenderSystem::get();
    if (!system || spans.empty()) return;

    auto impl = std::make_shared<Impl>();
    std::wstring wide;
    struct Range {
        UINT32 begin, length;
    };
    std::vector<Range> ranges;
    for (const auto& span : spans) {
        std::wstring part = render::widen(span.text);
        // Map every UTF-16 unit of this span to the byte where its code point
        // starts, walking both encodings side by side.
        std::size_t byte = impl->text.size();
        for (std::size_t i = 0; i < part.size(); ++i) {
            impl->byteOfUnit.push_back(UINT32(byte));
            wchar_t c = part[i];
            bool highSurrogate = c >= 0xD800 && c <= 0xDBFF && i + 1 < part.size();
            if (highSurrogate) {
                impl->byteOfUnit.push_back(UINT32(byte));
                ++i;
                byte += 4;
            } else {
                byte += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
            }
        }
        ranges.push_back({UINT32(wide.size()), UINT32(part.size())});
        wide += part;
        impl->text += span.text;
    }
    impl->byteOfUnit.push_back(UINT32(impl->text.size()));

    const TextStyle& base = spans.front().style;
    std::wstring baseFamily = render::widen(resolveFontFamily(base.family));
    ComPtr<IDWriteTextFormat> format;
    if (FAILED(system->dwrite->CreateTextFormat(baseFamily.c_str(), nullptr, DWRITE_FONT_WEIGHT(base.weight),
                                                DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, base.size,
                                                L"en-us", format.GetAddressOf()))) {
        return;
    }
    bool bounded = std::isfinite(options.maxWidth);
    float maxWidth = bounded ? std::max(0.0f, options.maxWidth) : kUnbounded;
    if (FAILED(system->dwrite->CreateTextLayout(wide.c_str(), UINT32(wide.size()), format.Get(), maxWidth, kUnbounded,
                                                impl->layout.GetAddressOf()))) {
        return;
    }
    auto* layout = impl->layout.Get();
    layout->SetWordWrapping(options.wrap == TextWrap::wrap ? DWRITE_WORD_WRAPPING_WRAP : DWRITE_WORD_WRAPPING_NO_WRAP);

    ComPtr<IDWriteTextLayout1> layout1;
    layout->QueryInterface(IID_PPV_ARGS(layout1.GetAddressOf()));
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const auto& style = spans[i].style;
        DWRITE_TEXT_RANGE range{ranges[i].begin, ranges[i].length};
        if (range.length == 0) continue;
        if (i > 0) {
            layout->SetFontFamilyName(render::widen(resolveFontFamily(style.family)).c_str(), range);
            layout->SetFontSize(style.size, range);
            layout->SetFontWeight(DWRITE_FONT_WEIGHT(style.weight), range);
        }
        if (style.letterSpacing != 0 && layout1) layout1->SetCharacterSpacing(0, style.letterSpacing, 0, range);
        impl->runs.push_back({range.startPosition, range.length, style.color});
    }

    if (base.lineHeight > 0) {
        // Uniform spacing: every line is exactly lineHeight × size tall, and
        // the glyphs sit in its middle (half the extra space above, half
        // below), as a designer expects from "line height 1.5".
        ComPtr<IDWriteFontCollection> collection;
        system->dwrite->GetSystemFontCollection(collection.GetAddressOf(), FALSE);
        auto metrics = fontMetrics(collection.Get(), baseFamily, base);
        float lineHeight = base.lineHeight * base.size;
        float baseline = (lineHeight - (metrics.ascent + metrics.descent)) / 2 + metrics.ascent;
        layout->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, lineHeight, baseline);
    }

    DWRITE_TEXT_METRICS metrics{};
    layout->GetMetrics(&metrics);
    if (options.align != TextAlign::start) {
        if (!bounded) {
            // Align within the widest line rather than within the huge box.
            layout->SetMaxWidth(metrics.widthIncludingTrailingWhitespace);
            maxWidth = metrics.widthIncludingTrailingWhitespace;
        }
        layout->SetTextAlignment(options.align == TextAlign::center ? DWRITE_TEXT_ALIGNMENT_CENTER
                                                                    : DWRITE_TEXT_ALIGNMENT_TRAILING);
        layout->GetMetrics(&metrics);
        impl->size = {maxWidth, metrics.height};
    } else {
        impl->size = {metrics.width, metrics.height};
    }
    impl->widthWithTrailing = metrics.widthIncludingTrailingWhitespace;
    impl_ = std::move(impl);
}

const std::string& TextLayout::text() const {
    static const std::string empty;
    return impl_ ? impl_->text : empty;
}

Size TextLayout::size() const { return impl_ ? impl_->size : Size{}; }

float TextLayout::widthIncludingTrailingSpace() const { return impl_ ? impl_->widthWithTrailing : 0; }

int TextLayout::lineCount() const {
    if (!impl_) return 0;
    UINT32 count = 0;
    impl_->layout->GetLineMetrics(nullptr, 0, &count);
    return int(count);
}

float TextLayout::firstBaseline() const {
    if (!impl_) return 0;
    UINT32 count = 0;
    impl_->layout->GetLineMetrics(nullptr, 0, &count);
    std::vector<DWRITE_LINE_METRICS> lines(count);
    if (count == 0 || FAILED(impl_->layout->GetLineMetrics(lines.data(), count, &count))) return 0;
    return lines[0].baseline;
}

std::size_t TextLayout::indexAtPoint(Point p) const {
    if (!impl_) return 0;
    BOOL trailing = FALSE, inside = FALSE;
    DWRITE_HIT_TEST_METRICS m{};
    impl_->layout->HitTestPoint(p.x, p.y, &trailing, &inside, &m);
    return impl_->byteOfUnitClamped(m.textPosition + (trailing ? m.length : 0));
}

CaretRect TextLayout::caretRect(std::size_t index) const {
    if (!impl_) return {};
    UINT32 unit = impl_->unitOfByte(std::min(index, impl_->text.size()));
    UINT32 length = UINT32(impl_->byteOfUnit.size() - 1);
    FLOAT x = 0, y = 0;
    DWRITE_HIT_TEST_METRICS m{};
    if (unit >= length && length > 0) {
        impl_->layout->HitTestTextPosition(length - 1, TRUE, &x, &y, &m);
    } else {
        impl_->layout->HitTestTextPosition(unit, FALSE, &x, &y, &m);
    }
    return {x, m.top, m.height};
}

std::vector<Rect> TextLayout::selectionRects(std::size_t begin, std::size_t end) const {
    std::vector<Rect> out;
    if (!impl_) return out;
    if (begin > end) std::swap(begin, end);
    UINT32 from = impl_->unitOfByte(std::min(begin, impl_->text.size()));
    UINT32 to = impl_->unitOfByte(std::min(end, impl_->text.size()));
    if (to <= from) return out;
    UINT32 count = 0;
    impl_->layout->HitTestTextRange(from, to - from, 0, 0, nullptr, 0, &count);
    std::vector<DWRITE_HIT_TEST_METRICS> boxes(count);
    if (count == 0 || FAILED(impl_->layout->HitTestTextRange(from, to - from, 0, 0, boxes.data(), count, &count))) {
        return out;
    }
    for (UINT32 i = 0; i < count; ++i) out.push_back({boxes[i].left, boxes[i].top, boxes[i].width, boxes[i].height});
    return out;
}

std::pair<std::size_t, std::size_t> TextLayout::wordAt(std::size_t index) const {
    const std::string& s = text();
    if (s.empty()) return {0, 0};
    index = std::min(index, s.size() - 1);
    auto cls = [&](std::size_t i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        return isWordByte(c) ? 0 : std::isspace(c) ? 1 : 2;
    };
    int kind = cls(index);
    std::size_t b = index, e = index + 1;
    while (b > 0 && cls(b - 1) == kind) --b;
    while (e < s.size() && cls(e) == kind) ++e;
    return {b, e};
}

}  // namespace ui
