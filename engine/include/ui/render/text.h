#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ui/export.h"
#include "ui/render/color.h"
#include "ui/render/geometry.h"

namespace ui {

// How a run of text looks. Sizes in logical pixels.
struct TextStyle {
    // Requested family. When the system lacks it, a fallback of the same kind
    // (proportional or monospaced, judged from the name) is used instead:
    // see resolveFontFamily.
    std::string family = "Segoe UI";
    float size = 14;
    int weight = 400;  // 100 (thin) .. 900 (black); 400 regular, 700 bold
    // Extra space after every character, in logical pixels; may be negative.
    float letterSpacing = 0;
    // Line height as a multiple of `size`; 0 keeps the font's own line gap.
    float lineHeight = 0;
    Color color = Color::rgb(0x000000);

    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// One run of rich text: its text (UTF-8) and the style it is set in.
struct TextSpan {
    std::string text;
    TextStyle style;
};

// `ellipsis`: one line, cut at the width with "…" when it does not fit.
enum class TextWrap { wrap, noWrap, ellipsis };
enum class TextAlign { start, center, end };

struct TextLayoutOptions {
    // Lines wrap at this width (with TextWrap::wrap); alignment is relative to
    // it. Infinity: as wide as the longest line.
    float maxWidth = std::numeric_limits<float>::infinity();
    TextWrap wrap = TextWrap::wrap;
    TextAlign align = TextAlign::start;
};

// Where a caret is drawn: a vertical bar at x from y down `height` (the
// height of the line it sits on), in layout coordinates.
struct CaretRect {
    float x = 0;
    float y = 0;
    float height = 0;
};

// Shaped and laid-out text, measured without any window or render target so
// layout can size text before painting. Immutable once made; copies share
// the underlying layout. Indices are byte offsets into the UTF-8 text (all
// runs concatenated); offsets that fall inside a multi-byte character are
// moved back to the character's start.
//
// Every line of a layout shares one height: for a line-height multiple that
// is `lineHeight * size` of the first run (uniform spacing, the extra space
// split evenly above and below the glyphs), otherwise the font's own.
class UI_API TextLayout {
public:
    TextLayout() = default;
    TextLayout(std::string_view text, const TextStyle& style, const TextLayoutOptions& options = {});
    TextLayout(std::span<const TextSpan> spans, const TextLayoutOptions& options = {});

    // False when the layout could not be made (no text system); such a layout
    // measures zero and draws nothing.
    bool isValid() const { return _impl != nullptr; }

    const std::string& text() const;
    // Width of the widest line without trailing white space (with centre or
    // end alignment and a finite maxWidth: maxWidth), and the height of all
    // lines.
    Size size() const;
    // Like size().width but counting trailing white space (a text field's
    // caret goes after typed spaces).
    float widthIncludingTrailingSpace() const;
    int lineCount() const;
    // Distance from the top of the layout to the first line's baseline.
    float firstBaseline() const;

    // The character boundary nearest to `p` (layout coordinates). Above the
    // first line counts as the first line, below the last as the last.
    std::size_t indexAtPoint(Point p) const;
    // Where a caret before byte `index` is drawn (at the end for text.size()).
    CaretRect caretRect(std::size_t index) const;
    // Boxes covering the text between two byte offsets, one or more per line.
    std::vector<Rect> selectionRects(std::size_t begin, std::size_t end) const;
    // Boundaries of the word around `index` (for double-click selection): a
    // run of letters and digits (an apostrophe inside counts), a run of
    // spaces, or a single punctuation mark.
    std::pair<std::size_t, std::size_t> wordAt(std::size_t index) const;

    struct Impl;
    const Impl* impl() const { return _impl.get(); }

private:
    std::shared_ptr<Impl> _impl;
};

// The family actually used for `requested`: itself when the system font
// collection has it, else the first installed family of the fallback chain of
// its kind. Monospaced requests (names such as "Cascadia Mono", "Consolas",
// "Courier New" or any "... Mono"/"... Code") use
//   Cascadia Mono, Consolas, Liberation Mono, DejaVu Sans Mono, Courier New,
//   Lucida Console;
// everything else uses
//   Segoe UI, Tahoma, Liberation Sans, DejaVu Sans, Arial, Verdana.
UI_API std::string resolveFontFamily(const std::string& requested);

// Whether the system font collection has a family of exactly this name.
UI_API bool isFontFamilyInstalled(const std::string& family);

// Forgets the cached font collection and family choices, so fonts installed
// since are seen, and makes the text layouts that widgets keep stale.
UI_API void reloadSystemFonts();

}  // namespace ui
