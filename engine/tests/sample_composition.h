/*
 * Builds one fixed widget tree from plain values and points the asset store at the pictures it
 * needs. composition() assembles the header, content and button bar from the small helpers and the
 * shared palette, then wraps them in the test theme. It does not install the assets itself, so
 * installSampleAssets() has to run before the tree loads its images. The text controllers are
 * static and therefore shared by every tree built in the same process, while the scroll controller
 * belongs to the caller.
 */
#pragma once

// A sample screen that uses every widget of the engine, laid out like the
// wizard's frame: a header with a gradient strip, content over a backdrop
// picture, a button bar. Used by the screenshot test and the benchmark.

#include <windows.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "test_theme.h"
#include "ui/io/asset_store.h"
#include "ui/layout/box.h"
#include "ui/layout/flex.h"
#include "ui/render/canvas.h"
#include "ui/render/surface.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/image.h"
#include "ui/widgets/list_view.h"
#include "ui/widgets/text.h"
#include "ui/widgets/text_field.h"

namespace sample {

using namespace ui;

namespace palette {
// Some colours do several jobs, so a change shows in more than one place: panelFill lies behind
// the tiles and the info box and is also the progress track, and rule draws borders, separators
// and connectors.
inline const Color headerFill = Color::rgb(0x0D1D3D);
inline const Color accent = Color::rgb(0x37C8F0);
inline const Color rule = Color::rgb(0x22355C);
inline const Color barFill = Color::rgb(0x10203F);
inline const Color panelFill = Color::rgb(0x16294E);
inline const Color lightText = Color::rgb(0xF2F6FC);
inline const Color mutedText = Color::rgb(0x9FB0CC);
inline const Color success = Color::rgb(0x2FBF71);
inline const Color error = Color::rgb(0xE5484D);
inline const Color dim = Color::rgb(0x5F7194);
inline const Color logFill = Color::rgb(0x0C1A36);
}  // namespace palette

inline const char* kBackdrop = "assets/branding/backgrounds/wizard_backdrop.png";
inline const char* kRings = "assets/branding/backgrounds/hero_rings.png";

// Serves the brand pictures from the distribution folder that the build
// lays out next to the test programs (build/<preset>/dist).
inline void installSampleAssets() {
    // Static because setCurrent() gets its address, so the store must outlive this call. It is
    // built on the first call; later calls only make it current again and clear the cache.
    static PackagedAssetStore store = [] {
        wchar_t path[MAX_PATH];
        // A null module means the running program, so the lookup does not depend on the working
        // directory.
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        // The first parent_path() drops the program's name and the second its folder:
        // build/<preset>/tests/a.exe leads to build/<preset>/dist/data.
        auto root = std::filesystem::path(path).parent_path().parent_path() / "dist" / "data" / KAVRO_ASSET_FOLDER;
        return PackagedAssetStore(root.string());
    }();
    AssetStore::setCurrent(&store);
    // Drops pictures cached earlier, so that the next lookups go to this store.
    clearAssetImageCache();
}

// Only the height is fixed; the width is left to the parent. The colour needs its palette:: prefix
// because plain rule would name this function.
inline Widget rule(float height = 1) { return SizedBox{.height = height, .child = DecoratedBox{.color = palette::rule}}; }

// The fixed width keeps the tiles equally wide whatever their labels say. Keep it below the 240 of
// the ring picture behind them, which now shows 10 pixels on either side.
inline Widget tile(IconKind icon, std::string label) {
    return SizedBox{.width = 220,
                    .child = DecoratedBox{.color = palette::panelFill,
                                          .border = Border{palette::rule},
                                          .radius = 4,
                                          .padding = EdgeInsets{16, 14, 16, 14},
                                          .child = Row{.children = {Icon{icon, 20, palette::accent}, Gap{12},
                                                                    Text{std::move(label), TextStyle{.size = 12, .color = palette::mutedText}}}}}};
}

inline Widget connector() { return SizedBox{.width = 1, .height = 20, .child = DecoratedBox{.color = palette::rule}}; }

// The colour is stored with each line and is not derived from its prefix, so changing "[OK]" to
// "[FAIL]" in a text does not recolour it.
struct LogLine {
    std::string text;
    Color color;
};

// Six rows that use four text colours. The two adjacent literals of the fourth entry join into one
// long row, which gives the list a text that can wrap.
inline std::vector<LogLine> sampleLog() {
    return {{"[INFO] Stopping the KavroProxy service if it runs", palette::mutedText},
            {"[OK] Files copied to C:\\KavroProxy", palette::success},
            {"registering service KavroProxy with nssm.exe", palette::dim},
            {"[INFO] Writing the tunnel configuration for pbx.example.kavro.cloud and checking that the "
             "domain answers on port 443",
             palette::mutedText},
            {"[FAIL] The service did not answer within 30 seconds", palette::error},
            {"[OK] Service started", palette::success}};
}

// The builder captures its own copy of the lines because the list calls it after this function has
// returned. The item count comes from the same vector, so every index below it is valid. The
// controller is passed on as a bare pointer, may be null, and otherwise must outlive the list.
inline Widget logView(std::vector<LogLine> lines, ScrollController* controller) {
    return DecoratedBox{
        .color = palette::logFill,
        .border = Border{palette::rule},
        .radius = 4,
        .padding = EdgeInsets::all(12),
        .child = ListView{.itemCount = lines.size(),
                          .itemBuilder = [lines](std::size_t i) -> Widget {
                              // Each text line is 12 × 1.55 = 18.6 pixels high, so an entry that
                              // wraps once takes 37.2.
                              return Text{lines[i].text, TextStyle{.family = "Cascadia Mono", .size = 12,
                                                                   .lineHeight = 1.55f, .color = lines[i].color}};
                          },
                          .controller = controller}};
}

// The whole window, 760 × 540.
inline Widget composition(ScrollController* logController = nullptr) {
    auto theme = ResolvedTheme::resolve(test_theme::data());
    // Refers into the local theme, which must therefore stay in scope while the widgets below are
    // built.
    const TextTheme& text = theme.data.textTheme;
    // The fields keep pointers to these controllers, so they must outlive the returned tree. The
    // initial texts are set on the first call only; an edit made in one tree is still there in the
    // next.
    static TextEditingController domain("pbx.example.kavro.cloud");
    static TextEditingController key("k3y-0123456789");

    // The later layers lie over the earlier ones, so the bottom line also crosses the gradient.
    // The gradient starts in the header's own fill and so has no visible left edge. Its strip
    // takes 72 of the 760 pixels and leaves 688 for the titles.
    Widget header = SizedBox{
        .height = 64,
        .child = Stack{.fit = StackFit::expand,
                       .children = {DecoratedBox{.color = palette::headerFill},
                                    Row{.crossAxis = CrossAxis::stretch,
                                        .children = {Expanded{Padding{EdgeInsets::symmetric(24, 0),
                                                                      Column{.mainAxis = MainAxis::center,
                                                                             .crossAxis = CrossAxis::start,
                                                                             .children = {Text{"PBX Connection Details", text.titleMedium},
                                                                                          Gap{2},
                                                                                          Text{"Enter the details for this office's Kavro tunnel", text.bodySmall}}}}},
                                                     SizedBox{.width = 72, .child = DecoratedBox{.gradient = HorizontalGradient{palette::headerFill, palette::accent}}}}},
                                    Positioned{.left = 0, .right = 0, .bottom = 0, .height = 1, .child = DecoratedBox{.color = palette::rule}}}}};

    // The log is the only expanded child: it gets the height the others leave over, which bounds
    // the list so that it can scroll. Anything made taller above it shrinks the log.
    Widget form = Column{
        .crossAxis = CrossAxis::stretch,
        .children = {
            DecoratedBox{.color = palette::panelFill,
                         .border = Border{palette::rule},
                         .radius = 4,
                         .padding = EdgeInsets{16, 12, 16, 12},
                         .child = Row{.crossAxis = CrossAxis::start,
                                      .children = {Icon{IconKind::info, 16, palette::accent}, Gap{10},
                                                   Expanded{Text{"These come from the Kavro portal under Tunnel Connections.", text.bodySmall}}}}},
            Gap{12},
            Text{"PBX Domain (e.g. pbx.example.kavro.cloud):", text.labelLarge},
            Gap{4},
            Keyed{"domain", TextField{.controller = &domain, .hint = "pbx.example.kavro.cloud"}},
            Gap{8},
            Keyed{"key", TextField{.controller = &key,
                                   .hint = "Paste the tunnel auth key",
                                   .obscureText = true,
                                   .validator = [](const std::string&) -> std::optional<std::string> {
                                       // Ignores its input and returns an error every time;
                                       // together with the always mode this shows the field's
                                       // error state without any typing.
                                       return "The tunnel auth key is too short";
                                   },
                                   .autovalidateMode = AutovalidateMode::always,
                                   .suffix = IconButton{.icon = IconKind::visibilityOff, .onPressed = [] {},
                                                        .iconSize = 18, .color = palette::dim}}},
            Gap{8},
            Text{"Configuring Kavro Proxy and starting the service\xE2\x80\xA6", text.bodyMedium},
            Gap{6},
            ProgressBar{.value = 0.62f, .height = 22, .track = palette::panelFill, .fill = palette::success, .radius = 4},
            Gap{10},
            Expanded{logView(sampleLog(), logController)},
        }};

    // The two runs of the wordmark must differ in colour only, or it stops reading as one word.
    // The tile column uses its minimum height so that the stack can centre it over the rings.
    Widget hero = Column{
        .mainAxis = MainAxis::center,
        .children = {
            RichText{{{"Kavr", TextStyle{.family = "Segoe UI", .size = 34, .weight = 700, .letterSpacing = -0.5f, .color = palette::lightText}},
                      {"o", TextStyle{.family = "Segoe UI", .size = 34, .weight = 700, .letterSpacing = -0.5f, .color = palette::accent}}}},
            Gap{8},
            Stack{.alignment = Alignment::center(),
                  .children = {AssetImage{.asset = kRings, .width = 240, .opacity = 0.3f},
                               Column{.mainSize = MainSize::min,
                                      .children = {tile(IconKind::phoneInTalk, "IP Phones"), connector(),
                                                   tile(IconKind::swapVert, "Kavro Proxy  \xC2\xB7  this PC"), connector(),
                                                   tile(IconKind::cloud, "Kavro Cloud PBX")}}}},
            Gap{10},
            Row{.mainAxis = MainAxis::center,
                .spacing = 8,
                .children = {Icon{IconKind::checkCircle, 28, palette::success}, Icon{IconKind::errorCircle, 28, palette::error},
                             Icon{IconKind::visibility, 28, palette::dim}}},
            Gap{8},
            SelectableText{"C:\\KavroProxy\\logs\\service.log",
                           TextStyle{.family = "Cascadia Mono", .size = 12, .color = palette::mutedText}},
        }};

    // The backdrop comes first so that it lies behind the rest. Of the 760 pixels, 48 go to
    // padding and 24 to the gap; the remaining 688 are split 5 to 4, about 382 for the form and
    // 306 for the hero.
    Widget content = Stack{
        .fit = StackFit::expand,
        .children = {AssetImage{.asset = kBackdrop, .quality = InterpolationQuality::medium},
                     Padding{EdgeInsets::all(24),
                             Row{.crossAxis = CrossAxis::stretch,
                                 .children = {Expanded{form, 5}, Gap{24}, Expanded{Clip{.radius = 6, .child = Opacity{0.95f, hero}}, 4}}}}}};

    // Shows both button kinds enabled and disabled. The empty handlers make a press do nothing,
    // and the disabled buttons have one too, so their state comes from the enabled flag alone.
    Widget buttonBar = SizedBox{
        .height = 60,
        .child = Stack{.fit = StackFit::expand,
                       .children = {DecoratedBox{.color = palette::barFill},
                                    Padding{EdgeInsets::symmetric(16, 0),
                                            Row{.mainAxis = MainAxis::end,
                                                .spacing = 12,
                                                .children = {Keyed{"back", OutlinedButton{"Back", [] {}}},
                                                             Keyed{"next", FilledButton{.label = "Next", .onPressed = [] {}, .enabled = false}},
                                                             Keyed{"install", FilledButton{"Install  \xE2\x86\x92", [] {}}},
                                                             Keyed{"cancel", OutlinedButton{.label = "Cancel", .onPressed = [] {}, .enabled = false}}}}},
                                    Positioned{.left = 0, .top = 0, .right = 0, .height = 1, .child = DecoratedBox{.color = palette::rule}}}}};

    // The header and bar have fixed heights, so the content gets 540 − 64 − 60 = 416 pixels. This
    // needs a parent of bounded height. The keys let a test find each band.
    return test_theme::themed(Column{.crossAxis = CrossAxis::stretch,
                                     .children = {Keyed{"header", header}, Expanded{Keyed{"content", content}},
                                                  Keyed{"bar", buttonBar}}});
}

}  // namespace sample
