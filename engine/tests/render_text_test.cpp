#include <cmath>

#include "render_test_support.h"

namespace {

using render_test::kBackground;
using ui::Color;
using ui::TextLayout;
using ui::TextStyle;

constexpr Color kLight = Color::rgb(0xF2F6FC);
constexpr Color kAccent = Color::rgb(0x37C8F0);

TextStyle body() { return {.family = "Segoe UI", .size = 13, .lineHeight = 1.5f, .color = kLight}; }

// Under Wine neither "Segoe UI" nor "Cascadia Mono" exists; each resolves to
// an installed family of its own kind, and text set in it leaves ink.
TEST(RenderText, MissingFamiliesFallBackToInstalledOnesOfTheSameKind) {
    struct Case {
        const char* family;
        bool monospaced;
    };
    for (auto [family, monospaced] : {Case{"Segoe UI", false}, Case{"Cascadia Mono", true},
                                      Case{"No Such Family 123", false}, Case{"No Such Mono", true}}) {
        SCOPED_TRACE(family);
        std::string chosen = ui::resolveFontFamily(family);
        EXPECT_TRUE(ui::isFontFamilyInstalled(chosen)) << chosen;
        // Monospaced: "iiii" and "WWWW" are equally wide; proportional: not.
        TextStyle style{.family = family, .size = 12};
        float narrow = TextLayout("iiii", style).size().width, wide = TextLayout("WWWW", style).size().width;
        if (monospaced) EXPECT_NEAR(narrow, wide, 0.5f) << chosen;
        else EXPECT_LT(narrow * 1.5f, wide) << chosen;

        auto surface = render_test::render({200, 30}, 96, [&](ui::Canvas& c) {
            c.drawTextLayout(TextLayout("Kavro Proxy [OK]", {.family = family, .size = 13, .color = kLight}), {4, 4});
        });
        EXPECT_GT(render_test::countDifferent(*surface, kBackground), 60) << "blank text in " << chosen;
    }
}

TEST(RenderText, WrappingAndLineHeight) {
    const std::string paragraph =
        "This wizard will install the Kavro Proxy service, which tunnels your office IP phones to the Kavro Cloud PBX.";
    TextLayout oneLine(paragraph, body(), {.wrap = ui::TextWrap::noWrap});
    TextLayout wrapped(paragraph, body(), {.maxWidth = 200});
    EXPECT_EQ(oneLine.lineCount(), 1);
    EXPECT_GE(wrapped.lineCount(), 3);
    EXPECT_LE(wrapped.size().width, 200);
    // Every line is exactly 1.5 × 13 pixels high.
    EXPECT_NEAR(oneLine.size().height, 19.5f, 0.01f);
    EXPECT_NEAR(wrapped.size().height, 19.5f * wrapped.lineCount(), 0.01f);
    // An explicit line break makes a line of its own; an empty text still
    // has the height of one line (a text field's caret needs it).
    EXPECT_EQ(TextLayout("Welcome to the Kavro Tunnel\nGateway Installer", body()).lineCount(), 2);
    EXPECT_NEAR(TextLayout("", body()).size().height, 19.5f, 0.01f);
    // The headline style: 28 at 1.2.
    TextStyle headline{.size = 28, .weight = 300, .letterSpacing = -0.2f, .lineHeight = 1.2f};
    EXPECT_NEAR(TextLayout("A\nB", headline).size().height, 2 * 33.6f, 0.01f);
    // Without a multiple, the font's own line height: more than the size.
    TextLayout natural("Kavro", TextStyle{.size = 20});
    EXPECT_GT(natural.size().height, 20);
    EXPECT_LT(natural.size().height, 30);
}

TEST(RenderText, LetterSpacingAndWeightChangeWidth) {
    TextStyle plain{.size = 10};
    TextStyle spaced = plain;
    spaced.letterSpacing = 1.2f;
    float base = TextLayout("OFFICE TUNNEL", plain).size().width;
    // 13 characters, each followed by 1.2 pixels more.
    EXPECT_NEAR(TextLayout("OFFICE TUNNEL", spaced).size().width - base, 13 * 1.2f, 0.6f);
    TextStyle tight{.size = 34, .weight = 700, .letterSpacing = -0.5f};
    TextStyle loose{.size = 34, .weight = 700};
    EXPECT_NEAR(TextLayout("Kavro", loose).size().width - TextLayout("Kavro", tight).size().width, 2.5f, 0.6f);
    TextStyle bold{.size = 13, .weight = 700};
    EXPECT_GT(TextLayout("Install the service", bold).size().width,
              TextLayout("Install the service", TextStyle{.size = 13}).size().width);
}

// The wordmark: one text of two runs; the accent colour covers the last
// letter only.
TEST(RenderText, TwoRunRichTextKeepsEachRunsColour) {
    TextStyle first{.size = 34, .weight = 700, .letterSpacing = -0.5f, .color = kLight};
    TextStyle second = first;
    second.color = kAccent;
    std::vector<ui::TextSpan> spans{{"Kavr", first}, {"o", second}};
    TextLayout wordmark(spans);
    EXPECT_EQ(wordmark.text(), "Kavro");
    float split = wordmark.caretRect(4).x;
    auto surface = render_test::render({140, 60}, 96, [&](ui::Canvas& c) { c.drawTextLayout(wordmark, {0, 0}); });
    int lightLeft = 0, lightRight = 0, accentLeft = 0, accentRight = 0;
    for (int y = 0; y < surface->pixelHeight(); ++y) {
        for (int x = 0; x < surface->pixelWidth(); ++x) {
            Color c = surface->pixelAt(x, y);
            bool left = x + 0.5f < split;
            if (render_test::distance(c, kLight) < 40) (left ? lightLeft : lightRight)++;
            if (render_test::distance(c, kAccent) < 40) (left ? accentLeft : accentRight)++;
        }
    }
    EXPECT_GT(lightLeft, 100);
    EXPECT_GT(accentRight, 40);
    EXPECT_EQ(lightRight, 0);
    EXPECT_EQ(accentLeft, 0);
    // An override paints every run in one colour.
    auto overridden = render_test::render({140, 60}, 96, [&](ui::Canvas& c) {
        c.drawTextLayout(wordmark, {0, 0}, Color::rgb(0xE5484D));
    });
    int accent = 0;
    for (Color c : overridden->pixels()) accent += render_test::distance(c, kAccent) < 40;
    EXPECT_EQ(accent, 0);
}

// Byte offsets in UTF-8 and positions on screen map both ways, also past
// multi-byte characters ("’" is three bytes, "→" three, "·" two).
TEST(RenderText, HitTestingUsesUtf8Offsets) {
    const std::string text = "office’s key → a·b";
    TextLayout layout(text, TextStyle{.size = 13}, {.wrap = ui::TextWrap::noWrap});
    float previous = -1;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        bool boundary = i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (!boundary) continue;
        ui::CaretRect caret = layout.caretRect(i);
        EXPECT_GT(caret.x, previous) << "offset " << i;
        EXPECT_GT(caret.height, 10);
        previous = caret.x;
        // Clicking just right of a caret position finds that position again.
        EXPECT_EQ(layout.indexAtPoint({caret.x + 0.5f, caret.height / 2}), i) << "offset " << i;
    }
    // An offset inside a character counts as that character's start.
    std::size_t quote = text.find("’");
    EXPECT_EQ(layout.caretRect(quote + 1).x, layout.caretRect(quote).x);
    EXPECT_EQ(layout.indexAtPoint({-5, 5}), 0u);
    EXPECT_EQ(layout.indexAtPoint({1000, 5}), text.size());
    // Selection boxes cover the selected part only.
    auto boxes = layout.selectionRects(0, quote);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NEAR(boxes[0].x, 0, 0.01f);
    EXPECT_NEAR(boxes[0].right(), layout.caretRect(quote).x, 0.01f);
    EXPECT_TRUE(layout.selectionRects(3, 3).empty());
    // Words for double-click: an apostrophe inside a word belongs to it,
    // arrows and dots do not.
    using Span = std::pair<std::size_t, std::size_t>;
    EXPECT_EQ(layout.wordAt(1), (Span{0, quote + 4}));
    EXPECT_EQ(layout.wordAt(text.find("a·")), (Span{text.find("a·"), text.find("a·") + 1}));
    EXPECT_EQ(layout.wordAt(text.find("→")), (Span{text.find("→"), text.find("→") + 3}));
    EXPECT_EQ(layout.wordAt(text.find("key") + 1), (Span{text.find("key"), text.find("key") + 3}));
    // A malformed byte reads as one U+FFFD, a word character like the other
    // non-ASCII ones; the space after it stays a space of its own.
    TextLayout broken("key\x80 x", TextStyle{.size = 13}, {.wrap = ui::TextWrap::noWrap});
    EXPECT_EQ(broken.wordAt(0), (Span{0, 4}));
    EXPECT_EQ(broken.wordAt(4), (Span{4, 5}));
}

// Wrapped text grows downwards, the caret after a wrap sits on a lower line,
// and centred text is centred in its width.
TEST(RenderText, WrappedCaretsAndAlignment) {
    TextLayout layout("alpha beta gamma delta", body(), {.maxWidth = 60});
    ASSERT_GE(layout.lineCount(), 2);
    EXPECT_GT(layout.caretRect(layout.text().size()).y, layout.caretRect(0).y);
    TextLayout centred("Next", TextStyle{.size = 13}, {.maxWidth = 100, .align = ui::TextAlign::center});
    TextLayout plain("Next", TextStyle{.size = 13});
    EXPECT_EQ(centred.size().width, 100);
    EXPECT_NEAR(centred.caretRect(0).x, (100 - plain.size().width) / 2, 1);
}

}  // namespace
