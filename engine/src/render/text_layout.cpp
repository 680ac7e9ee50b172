/*
 * Lays out styled UTF-8 text with DirectWrite and answers caret, hit-test, selection and word
 * queries in byte offsets. DirectWrite counts UTF-16 units, so the constructor builds `byteOfUnit`
 * to convert between the two. It then has measureGeometry copy the clusters and lines into tables,
 * from which the caret, point and selection queries are answered without asking DirectWrite again.
 * wordAt needs only the text. If the layout cannot be made, `_impl` stays null and the queries
 * return empty or zero values.
 */
#include <algorithm>
#include <cctype>
#include <cmath>

#include "render/font_families.h"
#include "render/paint_record.h"
#include "render/text_layout_impl.h"
#include "ui/text/utf8.h"

namespace ui {
namespace {

using render::ComPtr;

// DirectWrite wants a finite box; this is wider than any text we lay out.
constexpr float kUnbounded = 1.0e6f;

// wordAt joins neighbouring characters of the same class, except punctuation, which it returns one
// character at a time.
enum class CharClass { word, space, punctuation };

// Good enough for double-click selection without a Unicode database: the
// punctuation, symbol and arrow blocks and ASCII punctuation are not part of
// words; letters of every script are.
CharClass classify(char32_t cp) {
    // Tested first because 0xA0, 0x2000 to 0x200B and 0x3000 also lie inside the punctuation
    // ranges below.
    if (cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == 0xA0 || (cp >= 0x2000 && cp <= 0x200B) ||
        cp == 0x3000) {
        return CharClass::space;
    }
    // The bound also keeps the argument of isalnum within the range it accepts.
    if (cp < 0x80) return std::isalnum(int(cp)) || cp == '_' ? CharClass::word : CharClass::punctuation;
    // 0xD7 and 0xF7 are the multiplication and division signs, which sit among the accented Latin
    // letters.
    if ((cp >= 0x80 && cp <= 0xBF) || cp == 0xD7 || cp == 0xF7 || (cp >= 0x2000 && cp <= 0x2BFF) ||
        (cp >= 0x3000 && cp <= 0x303F)) {
        return CharClass::punctuation;
    }
    return CharClass::word;
}

}  // namespace

// Finds the last unit whose character starts at or before `byte`. For "aéb" the table is 0, 1, 3,
// 4, so byte 2, in the middle of the é, gives unit 1.
UINT32 TextLayout::Impl::unitOfByte(std::size_t byte) const {
    auto it = std::upper_bound(byteOfUnit.begin(), byteOfUnit.end(), UINT32(byte));
    return UINT32(std::max<std::ptrdiff_t>(0, (it - byteOfUnit.begin()) - 1));
}

// A unit past the end gives the last entry, which is the length of the text. The table must not be
// empty; the constructor sees to that with its closing entry.
std::size_t TextLayout::Impl::byteOfUnitClamped(UINT32 unit) const {
    return byteOfUnit[std::min<std::size_t>(unit, byteOfUnit.size() - 1)];
}

// Fills `clusters` and `lines` from the finished layout. It appends to both, so it is to run once
// per Impl, and `size` must be set before it because the fallback line takes its height from
// there.
void TextLayout::Impl::measureGeometry(float boxWidth, TextAlign align) {
    UINT32 count = 0;
    // With no buffer the call only reports how many entries there are; the second call fetches
    // them.
    layout->GetClusterMetrics(nullptr, 0, &count);
    std::vector<DWRITE_CLUSTER_METRICS> cm(count);
    if (count > 0 && FAILED(layout->GetClusterMetrics(cm.data(), count, &count))) cm.clear();
    // The metrics hold lengths only, so the start of each cluster is the running sum of those
    // before it.
    UINT32 position = 0;
    for (const auto& c : cm) {
        clusters.push_back({position, c.length, c.width, c.isNewline != 0});
        position += c.length;
    }

    layout->GetLineMetrics(nullptr, 0, &count);
    std::vector<DWRITE_LINE_METRICS> lm(count);
    if (count > 0 && FAILED(layout->GetLineMetrics(lm.data(), count, &count))) lm.clear();
    UINT32 begin = 0;
    float top = 0;
    // Runs on across the lines: each line takes the clusters that begin inside it, and the next
    // line continues from there.
    std::size_t cluster = 0;
    for (const auto& m : lm) {
        Line line{begin, m.length, m.newlineLength, cluster, 0, 0, top, m.height};
        float content = 0;  // width without trailing white space, for alignment
        // DirectWrite counts a line break as trailing white space, so `content` leaves it out as
        // well.
        UINT32 contentEnd = begin + m.length - m.trailingWhitespaceLength;
        while (cluster < clusters.size() && clusters[cluster].begin < begin + m.length) {
            if (clusters[cluster].begin < contentEnd) content += clusters[cluster].width;
            ++cluster;
            ++line.clusterCount;
        }
        // In a box of 200, a line with 120 of content starts at 40 when centred and at 80 when
        // aligned to the end. Otherwise `left` stays 0.
        if (align == TextAlign::center) line.left = (boxWidth - content) / 2;
        else if (align == TextAlign::end) line.left = boxWidth - content;
        lines.push_back(line);
        begin += m.length;
        top += m.height;
    }
    // lineOfUnit and unitAt take the first or last line without checking, so there has to be at
    // least one. This one has no clusters.
    if (lines.empty()) lines.push_back({0, 0, 0, 0, 0, 0, 0, size.height});
}

// A unit on the boundary of two lines belongs to the later one: if the first line holds units 0 to
// 5, unit 6 is on the second. The end of the text lies past every line and falls to the last.
const TextLayout::Impl::Line& TextLayout::Impl::lineOfUnit(UINT32 unit) const {
    for (const auto& line : lines) {
        if (unit < line.begin + line.length) return line;
    }
    return lines.back();
}

// Adds up the widths of the clusters before `unit`, starting from the line's left edge. Line
// breaks add nothing. Halfway into a cluster of two units that is 14 wide, the result is 7 past
// the cluster's start.
float TextLayout::Impl::xInLine(const Line& line, UINT32 unit) const {
    float x = line.left;
    for (std::size_t i = line.firstCluster; i < line.firstCluster + line.clusterCount; ++i) {
        const auto& c = clusters[i];
        if (c.begin + c.length <= unit) {
            if (!c.newline) x += c.width;
        } else {
            // Inside a cluster of several units (a ligature, a surrogate
            // pair): share its width out evenly.
            if (unit > c.begin) x += c.width * float(unit - c.begin) / float(c.length);
            break;
        }
    }
    return x;
}

// Takes the last line whose top is not below the point, so points above the text use the first
// line and points below it the last. Within the line it picks the nearest gap between characters.
UINT32 TextLayout::Impl::unitAt(Point p) const {
    const Line* line = &lines.front();
    for (const auto& l : lines) {
        if (p.y >= l.top) line = &l;
    }
    float x = line->left;
    for (std::size_t i = line->firstCluster; i < line->firstCluster + line->clusterCount; ++i) {
        const auto& c = clusters[i];
        if (c.newline) break;
        // A cluster of several units (Wine joins some characters with their
        // neighbour) is shared out evenly, as xInLine does.
        float part = c.width / float(c.length);
        for (UINT32 k = 0; k < c.length; ++k) {
            // The middle of a character decides: one that spans 20 to 30 is chosen for x below 25,
            // and from there on the position after it.
            if (p.x < x + part * (float(k) + 0.5f)) return c.begin + k;
        }
        x += c.width;
    }
    // Past the last character: the end of the line, before its line break.
    UINT32 end = line->begin + line->length - line->newlineLength;
    // A line other than the last that has no line break of its own was wrapped.
    bool wrappedLine = line != &lines.back() && line->newlineLength == 0;
    // A soft-wrapped line ends where the next one starts; stay before the
    // space the wrap happened at so the caret remains on this line.
    if (wrappedLine && end > line->begin) {
        // If "hello world" wraps after the space, the first line has 6 units and `end` is 6, which
        // lineOfUnit would place on the second line. The last cluster is the space, so the result
        // is 5.
        const auto& last = clusters[line->firstCluster + line->clusterCount - 1];
        end = last.begin;
    }
    return end;
}

// Wraps the text in a single span for the other constructor, which copies what it needs, so the
// local span may go afterwards.
TextLayout::TextLayout(std::string_view text, const TextStyle& style, const TextLayoutOptions& options) {
    TextSpan span{std::string(text), style};
    *this = TextLayout(std::span<const TextSpan>(&span, 1), options);
}

// `_impl` is set only in the last statement, so each early return leaves an empty layout and never
// a half-built one.
TextLayout::TextLayout(std::span<const TextSpan> spans, const TextLayoutOptions& options) {
    auto* system = render::RenderSystem::get();
    if (!system || spans.empty()) return;

    auto impl = std::make_shared<Impl>();
    std::wstring wide;
    struct Range {
        UINT32 begin, length;
    };
    // The UTF-16 range of each span, by span index, for applying its style once the layout exists.
    std::vector<Range> ranges;
    for (const auto& span : spans) {
        std::wstring part = toWide(span.text);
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
    // Closes the table with the text's length, so the position after the last character has a byte
    // too: "a€b" gives 0, 1, 4, 5.
    impl->byteOfUnit.push_back(UINT32(impl->text.size()));
    // Hashes the text and style of every span together with the options. Strings go in with their
    // length, so "ab" + "c" and "a" + "bc" differ. A new style field or option that changes the
    // picture has to be added here, or different layouts would share a key.
    render::Hasher key;
    for (const auto& span : spans) {
        const TextStyle& st = span.style;
        key.add(std::string_view(span.text)).add(std::string_view(st.family)).add(st.size).add(st.weight);
        key.add(st.letterSpacing).add(st.lineHeight).add(st.color);
    }
    impl->contentKey = key.add(options.maxWidth).add(options.wrap).add(options.align).value();

    // The first span sets the format for the whole layout. Later spans override family, size and
    // weight for their own range, but the line height comes from the first alone.
    const TextStyle& base = spans.front().style;
    std::string baseFamilyName = resolveFontFamily(base.family);
    std::wstring baseFamily = toWide(baseFamilyName);
    ComPtr<IDWriteTextFormat> format;
    if (FAILED(system->dwrite->CreateTextFormat(baseFamily.c_str(), nullptr, DWRITE_FONT_WEIGHT(base.weight),
                                                DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, base.size,
                                                L"en-us", format.GetAddressOf()))) {
        return;
    }
    // An infinite width means no limit, and a negative one is raised to 0.
    bool bounded = std::isfinite(options.maxWidth);
    float maxWidth = bounded ? std::max(0.0f, options.maxWidth) : kUnbounded;
    if (FAILED(system->dwrite->CreateTextLayout(wide.c_str(), UINT32(wide.size()), format.Get(), maxWidth, kUnbounded,
                                                impl->layout.GetAddressOf()))) {
        return;
    }
    auto* layout = impl->layout.Get();
    layout->SetWordWrapping(options.wrap == TextWrap::wrap ? DWRITE_WORD_WRAPPING_WRAP : DWRITE_WORD_WRAPPING_NO_WRAP);
    // Without a finite width there is no edge to cut the text at, so ellipsis then acts like no
    // wrapping.
    bool trimmed = options.wrap == TextWrap::ellipsis && bounded;
    if (trimmed) {
        ComPtr<IDWriteInlineObject> ellipsis;
        if (SUCCEEDED(system->dwrite->CreateEllipsisTrimmingSign(format.Get(), ellipsis.GetAddressOf()))) {
            DWRITE_TRIMMING trimming{DWRITE_TRIMMING_GRANULARITY_CHARACTER, 0, 0};
            layout->SetTrimming(&trimming, ellipsis.Get());
        }
    }

    // Letter spacing needs this newer interface. Where it is absent the pointer stays null and the
    // text is laid out without the spacing.
    ComPtr<IDWriteTextLayout1> layout1;
    layout->QueryInterface(IID_PPV_ARGS(layout1.GetAddressOf()));
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const auto& style = spans[i].style;
        DWRITE_TEXT_RANGE range{ranges[i].begin, ranges[i].length};
        if (range.length == 0) continue;
        if (i > 0) {
            layout->SetFontFamilyName(toWide(resolveFontFamily(style.family)).c_str(), range);
            layout->SetFontSize(style.size, range);
            layout->SetFontWeight(DWRITE_FONT_WEIGHT(style.weight), range);
        }
        // The spacing is added after each character, with none in front.
        if (style.letterSpacing != 0 && layout1) layout1->SetCharacterSpacing(0, style.letterSpacing, 0, range);
        // Colour has no part in the layout itself; it is recorded here by unit range.
        impl->runs.push_back({range.startPosition, range.length, style.color});
    }

    if (base.lineHeight > 0) {
        // Uniform spacing: every line is exactly lineHeight × size tall, and
        // the glyphs sit in its middle (half the extra space above, half
        // below), as a designer expects from "line height 1.5".
        auto font = render::fontVerticalMetrics(baseFamilyName, base.weight);
        // With size 16, line height 1.5, ascent 0.9 and descent 0.25, the line is 24 tall and the
        // glyphs 14.4 + 4 = 18.4. The baseline is then 5.6 / 2 + 14.4 = 17.2 below the line's top.
        float ascent = font.ascent * base.size, descent = font.descent * base.size;
        float lineHeight = base.lineHeight * base.size;
        float baseline = (lineHeight - (ascent + descent)) / 2 + ascent;
        layout->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, lineHeight, baseline);
    }

    // Measured before aligning, because an unbounded layout takes its box from the widest line.
    DWRITE_TEXT_METRICS metrics{};
    layout->GetMetrics(&metrics);
    if (options.align != TextAlign::start) {
        if (!bounded) {
            // Align within the widest line rather than within the huge box.
            layout->SetMaxWidth(metrics.widthIncludingTrailingWhitespace);
            // measureGeometry receives this as its box, so its line positions agree with
            // DirectWrite's.
            maxWidth = metrics.widthIncludingTrailingWhitespace;
        }
        layout->SetTextAlignment(options.align == TextAlign::center ? DWRITE_TEXT_ALIGNMENT_CENTER
                                                                    : DWRITE_TEXT_ALIGNMENT_TRAILING);
        layout->GetMetrics(&metrics);
        // Aligned text takes up its whole box, as the lines are placed against it, whereas
        // start-aligned text below reports only the width it uses.
        impl->size = {maxWidth, metrics.height};
    } else {
        // A trimmed line never reports more than the width it was cut at.
        impl->size = {trimmed ? std::min(metrics.width, maxWidth) : metrics.width, metrics.height};
    }
    impl->widthWithTrailing = metrics.widthIncludingTrailingWhitespace;
    impl->measureGeometry(options.align == TextAlign::start ? 0 : maxWidth, options.align);
    _impl = std::move(impl);
}

const std::string& TextLayout::text() const {
    // Static because a reference is returned, which must outlive the call.
    static const std::string empty;
    return _impl ? _impl->text : empty;
}

Size TextLayout::size() const { return _impl ? _impl->size : Size{}; }

float TextLayout::widthIncludingTrailingSpace() const { return _impl ? _impl->widthWithTrailing : 0; }

int TextLayout::lineCount() const {
    if (!_impl) return 0;
    UINT32 count = 0;
    _impl->layout->GetLineMetrics(nullptr, 0, &count);
    return int(count);
}

// The first line starts at 0, so its baseline within the line is also the distance from the top of
// the layout.
float TextLayout::firstBaseline() const {
    if (!_impl) return 0;
    UINT32 count = 0;
    _impl->layout->GetLineMetrics(nullptr, 0, &count);
    std::vector<DWRITE_LINE_METRICS> lines(count);
    if (count == 0 || FAILED(_impl->layout->GetLineMetrics(lines.data(), count, &count))) return 0;
    return lines[0].baseline;
}

std::size_t TextLayout::indexAtPoint(Point p) const {
    if (!_impl) return 0;
    return _impl->byteOfUnitClamped(_impl->unitAt(p));
}

// An index past the end is taken as the end. At a soft wrap the caret goes to the start of the
// next line, as lineOfUnit decides.
CaretRect TextLayout::caretRect(std::size_t index) const {
    if (!_impl) return {};
    UINT32 unit = _impl->unitOfByte(std::min(index, _impl->text.size()));
    const auto& line = _impl->lineOfUnit(unit);
    return {_impl->xInLine(line, unit), line.top, line.height};
}

// Gives one rectangle for each line the selection touches, with `begin` and `end` in either order.
// With lines of 6 and 5 units, selecting 3 to 8 gives units 3 to 6 on the first and 6 to 8 on the
// second.
std::vector<Rect> TextLayout::selectionRects(std::size_t begin, std::size_t end) const {
    std::vector<Rect> out;
    if (!_impl) return out;
    if (begin > end) std::swap(begin, end);
    UINT32 from = _impl->unitOfByte(std::min(begin, _impl->text.size()));
    UINT32 to = _impl->unitOfByte(std::min(end, _impl->text.size()));
    for (const auto& line : _impl->lines) {
        UINT32 lineEnd = line.begin + line.length;
        UINT32 a = std::max(from, line.begin), b = std::min(to, lineEnd);
        // The line lies outside the selection, or the selection is empty.
        if (a >= b) continue;
        // The line is passed explicitly because lineOfUnit would place `b` on the next line when
        // it equals `lineEnd`. Line breaks have no width in xInLine, so without the extra below a
        // selected empty line would not show.
        float x0 = _impl->xInLine(line, a), x1 = _impl->xInLine(line, b);
        // A selected line break shows as a little space at the line's end.
        if (b == lineEnd && line.newlineLength > 0) x1 += _impl->size.height > 0 ? line.height / 4 : 0;
        out.push_back({x0, line.top, x1 - x0, line.height});
    }
    return out;
}

// Returns the byte range around `index`, with the end exclusive. In "it's ok", index 1 gives 0 to
// 4, index 4 gives the space, 4 to 5, and index 5 gives 5 to 7.
std::pair<std::size_t, std::size_t> TextLayout::wordAt(std::size_t index) const {
    const std::string& s = text();
    if (s.empty()) return {0, 0};
    // Code points with their byte offsets.
    std::vector<std::pair<std::size_t, char32_t>> points;
    for (std::size_t i = 0; i < s.size();) {
        const DecodedCodePoint decoded = decodeCodePoint(s, i);
        points.emplace_back(i, decoded.codePoint);
        i += decoded.length;
    }
    std::vector<CharClass> classes;
    for (auto [at, cp] : points) classes.push_back(classify(cp));
    // An apostrophe between two word characters belongs to the word
    // ("office’s").
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        char32_t cp = points[i].second;
        // The first and last characters are left out of the loop, as they lack a neighbour on one
        // side.
        if ((cp == U'\'' || cp == U'\u2019') && classes[i - 1] == CharClass::word && classes[i + 1] == CharClass::word) {
            classes[i] = CharClass::word;
        }
    }
    // Finds the last character that starts at or before `index`, so an index inside a multi-byte
    // character selects that character and one past the end selects the last.
    std::size_t at = 0;
    while (at + 1 < points.size() && points[at + 1].first <= index) ++at;
    std::size_t b = at, e = at + 1;
    // In "..." only the dot at `index` is returned, not the run.
    if (classes[at] == CharClass::punctuation) return {points[b].first, e < points.size() ? points[e].first : s.size()};
    while (b > 0 && classes[b - 1] == classes[at]) --b;
    while (e < points.size() && classes[e] == classes[at]) ++e;
    return {points[b].first, e < points.size() ? points[e].first : s.size()};
}

}  // namespace ui
