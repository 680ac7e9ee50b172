/*
 * Draws one fixed page of sample text, icons, shapes and pictures, then checks that it renders and
 * saves at two scales. The test loads the two pictures once and runs the same drawing at 96 and
 * 144 DPI, each time on a new surface. The drawing uses logical pixels throughout, so only the
 * surface knows the scale. Each result is written to its own PNG, and a few values are checked:
 * the pixel width, the save, and two pixels whose colour is known exactly.
 */
#include <cstring>
#include <fstream>
#include <iterator>

#include "render_test_support.h"

// A sheet of everything the render layer draws, saved as PNG for a person to
// look at: every icon, the text styles the pages use, the frame's shapes and
// the two brand pictures.
namespace {

using ui::Color;
using ui::TextLayout;
using ui::TextStyle;

// kRule and kBar are also the expected values of the pixel checks in the test, so changing them
// moves drawing and expectation together.
constexpr Color kHeader = Color::rgb(0x0D1D3D), kAccent = Color::rgb(0x37C8F0), kRule = Color::rgb(0x22355C);
constexpr Color kBar = Color::rgb(0x10203F), kPanel = Color::rgb(0x16294E), kLight = Color::rgb(0xF2F6FC);
constexpr Color kMuted = Color::rgb(0x9FB0CC), kSuccess = Color::rgb(0x2FBF71), kError = Color::rgb(0xE5484D);
constexpr Color kDim = Color::rgb(0x5F7194), kLogFill = Color::rgb(0x0C1A36), kPrimary = Color::rgb(0x2D7FF9);

// The path starts at the program's folder, so the working directory doesn't matter. A file that
// can't be opened leaves an empty buffer, which still goes to the decoder; a failed decode drops
// its error and becomes nullopt.
std::optional<ui::Image> loadPicture(const char* name) {
    auto path = render_test::programFolder() / ".." / "dist" / "data" / "bundle" / "assets" / "branding" /
                "backgrounds" / name;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chars{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    auto image = ui::Image::decode(bytes);
    return image ? std::optional(*image) : std::nullopt;
}

// The default width is so large that text breaks only at explicit newlines; pass maxWidth to wrap
// it.
void text(ui::Canvas& c, const std::string& s, TextStyle style, ui::Point at, float maxWidth = 1e9f) {
    c.drawTextLayout(TextLayout(s, style, {.maxWidth = maxWidth}), at);
}

// Positions assume a 760 × 540 canvas. Later calls paint over earlier ones, so the order matters.
// A null picture is skipped and the rest is still drawn.
void drawSheet(ui::Canvas& c, const ui::Image* backdrop, const ui::Image* rings) {
    const TextStyle base{.family = "Segoe UI", .size = 13, .color = kLight};
    auto with = [&](float size, int weight, float lineHeight, Color color = kLight, float spacing = 0) {
        TextStyle s = base;
        s.size = size, s.weight = weight, s.lineHeight = lineHeight, s.color = color, s.letterSpacing = spacing;
        return s;
    };
    const TextStyle small = with(12, 400, 1.45f, kMuted);

    // Header of the frame: fill, title and subtitle, gradient strip, rule.
    c.fillRect({0, 0, 760, 64}, kHeader);
    text(c, "PBX Connection Details", with(15, 600, 1.3f), {24, 12});
    text(c, "Enter the details for this office's Kavro tunnel", with(12, 400, 1.45f), {24, 34});
    // The strip ends at the right edge: 688 + 72 = 760.
    c.fillRectGradient({688, 0, 72, 64}, kHeader, kAccent);
    // Row 63 lies inside the 64-pixel header, so the rule has to come after both header fills or
    // they would cover it.
    c.fillRect({0, 63, 760, 1}, kRule);

    // Backdrop under the body.
    if (backdrop) c.drawImage(*backdrop, {0, 64, 760, 416}, ui::ImageFit::cover, ui::InterpolationQuality::medium);

    // Icons: every kind at 16, 20 and 56 pixels, each kind in a colour of its own.
    const ui::IconKind kinds[] = {ui::IconKind::phoneInTalk, ui::IconKind::swapVert,     ui::IconKind::cloud,
                                  ui::IconKind::info,        ui::IconKind::visibility,   ui::IconKind::visibilityOff,
                                  ui::IconKind::checkCircle, ui::IconKind::errorCircle};
    // Paired with kinds by index. The loop below counts to a literal 8, so a new icon needs an
    // entry in both arrays and a higher bound.
    const Color colours[] = {kAccent, kLight, kSuccess, kError, kDim, kAccent, kSuccess, kError};
    for (int i = 0; i < 8; ++i) {
        // A step of 62 leaves 6 pixels between the 56-pixel icons; the last one starts at 458 and
        // ends at 514.
        float x = 24 + i * 62.0f;
        c.drawIcon(kinds[i], {x, 80, 16, 16}, colours[i]);
        c.drawIcon(kinds[i], {x + 20, 78, 20, 20}, colours[i]);
        c.drawIcon(kinds[i], {x, 104, 56, 56}, colours[i]);
    }

    // Text styles.
    float y = 170;
    text(c, "Welcome to the Kavro Tunnel\nGateway Installer", with(28, 300, 1.2f, kLight, -0.2f), {24, y});
    // Two lines of 28 × 1.2 take 67.2 pixels, so 72 leaves a small gap.
    y += 72;
    text(c, "Title large 20/600", with(20, 600, 1.25f), {24, y});
    // The 4 pixels centre this line on its neighbour: (20 × 1.25 − 13 × 1.3) / 2 is about 4.
    text(c, "Label large 13/600", with(13, 600, 1.3f), {230, y + 4});
    y += 30;
    text(c,
         "This wizard will install the Kavro Proxy service, which tunnels your office IP phones to the Kavro "
         "Cloud PBX.\n\nYou will need this office’s PBX Domain and Tunnel Auth Key from the Kavro portal.",
         with(13, 400, 1.5f, kMuted), {24, y}, 330);
    TextStyle slogan = with(10, 400, 1.45f, kMuted, 1.2f);
    text(c, "OFFICE PHONES · SECURE TUNNEL", slogan, {24, 400});
    // The wordmark: two runs, the last letter in the accent.
    TextStyle mark = with(34, 700, 0, kLight, -0.5f);
    // Copied from the first run so that only the colour differs. As one layout, the "o" follows
    // "Kavr" without its position being measured here.
    TextStyle last = mark;
    last.color = kAccent;
    std::vector<ui::TextSpan> wordmark{{"Kavr", mark}, {"o", last}};
    c.drawTextLayout(TextLayout(wordmark), {24, 414});

    // Log view: mono text on the log fill, one line per level.
    ui::Rect log{396, 170, 340, 118};
    c.fillRoundRect(log, 4, kLogFill);
    c.strokeRoundRect(log, 4, kRule, 1);
    TextStyle mono{.family = "Cascadia Mono", .size = 12, .lineHeight = 1.55f};
    const std::pair<const char*, Color> lines[] = {{"[INFO] Copying sipproxy.exe to C:\\KavroProxy", kMuted},
                                                   {"[OK] Service KavroProxy installed", kSuccess},
                                                   {"[FAIL] Service did not start (exit code 1)", kError},
                                                   {"nssm: service already exists", kDim}};
    float ly = log.y + 12;
    for (auto [line, colour] : lines) {
        // Set before the layout is built, since the layout takes its colour from the style it is
        // given.
        mono.color = colour;
        TextLayout layout(line, mono, {.maxWidth = log.width - 24});
        c.drawTextLayout(layout, {log.x + 12, ly});
        // Advances by the measured height, so a wrapped line pushes the next ones down. Four
        // unwrapped lines take 4 × 18.6 = 74.4 of the 118 pixels.
        ly += layout.size().height;
    }

    // A hero tile with the rings behind it at 30 %.
    if (rings) c.drawImage(*rings, {420, 290, 200, rings->heightForWidth(200)}, ui::ImageFit::contain,
                           ui::InterpolationQuality::medium, 0.3f);
    // Drawn after the rings so that it covers their middle; both are centred on x = 520.
    ui::Rect tile{410, 306, 220, 48};
    c.fillRoundRect(tile, 4, kPanel);
    c.strokeRoundRect(tile, 4, kRule, 1);
    c.drawIcon(ui::IconKind::swapVert, {tile.x + 16, tile.y + 14, 20, 20}, kAccent);
    text(c, "Kavro Proxy  ·  this PC", with(12, 400, 0, kMuted), {tile.x + 48, tile.y + 16});
    c.drawLine({tile.center().x, tile.bottom()}, {tile.center().x, tile.bottom() + 20}, kRule, 1);

    // Progress bar clipped to radius 4, at 60 %.
    {
        // The fills have square corners and the clip rounds them. The braces end the clip before
        // the input outlines, which lie outside it.
        ui::ScopedClip clip(c, {380, 384, 356, 22}, 4);
        c.fillRect({380, 384, 356, 22}, kPanel);
        c.fillRect({380, 384, 356 * 0.6f, 22}, kSuccess);
    }
    // Input outlines: normal, focused, in error.
    c.fillRoundRect({380, 416, 110, 40}, 4, kLogFill);
    c.strokeRoundRect({380, 416, 110, 40}, 4, kRule, 1);
    c.fillRoundRect({500, 416, 110, 40}, 4, kLogFill);
    c.strokeRoundRect({500, 416, 110, 40}, 4, kPrimary, 2);
    c.fillRoundRect({620, 416, 116, 40}, 4, kLogFill);
    c.strokeRoundRect({620, 416, 116, 40}, 4, kError, 1);
    text(c, "pbx.example", with(13, 400, 1.5f, kDim), {392, 426});
    text(c, "••••••••", with(13, 400, 1.5f), {512, 426});
    c.drawIcon(ui::IconKind::visibilityOff, {586, 427, 18, 18}, kDim);
    text(c, "Too short", with(12, 400, 1.45f, kError), {632, 427});

    // Button bar: a filled button, a copy of it faded to 50 % in a layer,
    // outlined buttons and a disabled one.
    c.fillRect({0, 480, 760, 60}, kBar);
    c.fillRect({0, 480, 760, 1}, kRule);
    // A border with zero alpha means no outline. The layout gets the button's width so that it can
    // centre the label across; the measured height centres it vertically.
    auto button = [&](ui::Rect r, Color fill, Color border, Color label, const char* s) {
        c.fillRoundRect(r, 4, fill);
        if (border.a()) c.strokeRoundRect(r, 4, border, 1);
        TextLayout t(s, with(13, 600, 0, label), {.maxWidth = r.width, .align = ui::TextAlign::center});
        c.drawTextLayout(t, {r.x, r.y + (r.height - t.size().height) / 2});
    };
    button({24, 492, 140, 36}, kPrimary, Color::transparent(), kLight, "Install  →");
    {
        // Fill and label fade together as one picture; faded separately, the fill would show
        // through the label. The scope ends before the next button.
        ui::ScopedOpacity fade(c, 0.5f, ui::Rect{176, 492, 100, 36});
        button({176, 492, 100, 36}, kPrimary, Color::transparent(), kLight, "Faded 50 %");
    }
    button({480, 492, 88, 36}, kPanel, kRule, kLight, "Back");
    // The fill has the same value as kBar, so only the dim label stands out from the bar.
    button({580, 492, 88, 36}, Color::rgb(0x10203F), Color::transparent(), kDim, "Next");
    button({680, 492, 64, 36}, kPanel, kRule, kLight, "Cancel");
    text(c, "[muted] 12/1.45", small, {300, 500});
}

TEST(RenderSheet, SavesSampleSheetAt96And144Dpi) {
    auto backdrop = loadPicture("wizard_backdrop.png");
    auto rings = loadPicture("hero_rings.png");
    // A missing picture fails the test but doesn't stop it, so the sheet is still saved without
    // that picture.
    EXPECT_TRUE(backdrop && rings) << "the brand pictures are copied into the distribution folder by the build";
    for (float dpi : {96.0f, 144.0f}) {
        auto surface = render_test::render({760, 540}, dpi, [&](ui::Canvas& c) {
            drawSheet(c, backdrop ? &*backdrop : nullptr, rings ? &*rings : nullptr);
        });
        EXPECT_EQ(surface->pixelWidth(), int(760 * dpi / 96));
        auto path = render_test::screenshotFolder() / ("render_sheet_" + std::to_string(int(dpi)) + ".png");
        auto saved = surface->savePng(path);
        EXPECT_TRUE(saved.has_value()) << saved.error();
        // The frame's fixed points, exactly.
        float s = dpi / 96;
        // At 144 DPI the rule spans 94.5 to 96, so row 94 is only half covered; adding 1 picks row
        // 95, which is fully covered. At 96 DPI it is exactly row 63.
        EXPECT_EQ(surface->pixelAt(5, int(63 * s) + (dpi == 96 ? 0 : 1)), kRule);
        // One row further down clears the bar's top rule, which ends at 721.5 at 144 DPI; the row
        // read is 722. Column 5 is left of the first button.
        EXPECT_EQ(surface->pixelAt(5, int(481 * s) + 1), kBar);
    }
}

}  // namespace
