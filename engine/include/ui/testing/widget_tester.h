#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "ui/async/clock.h"
#include "ui/core/element.h"
#include "ui/core/input.h"
#include "ui/core/pipeline.h"
#include "ui/core/widget.h"
#include "ui/render/color.h"
#include "ui/render/geometry.h"

namespace ui {
class OffscreenSurface;
}

namespace ui::testing {

// Picks elements of the mounted tree.
struct Finder {
    std::function<bool(const Element&)> matches;
    std::string description;
};

// Elements that show exactly this text (a Text, a button label, a field's
// visible text, selectable text).
Finder byText(std::string text);
// Elements that show text containing this.
Finder byTextContaining(std::string part);
Finder byKey(Key key);
Finder byType(std::type_index type, std::string name);
template <class W>
Finder byType() {
    return byType(typeid(W), typeid(W).name());
}

struct TesterOptions {
    Size size{760, 540};
    float dpi = 96;
};

// The tester is the static library ui_engine_testing, linked into the test
// programs only: it drives the engine through what ui_engine.dll exports,
// and the shipped DLL carries none of it.
//
// Mounts a widget tree off-screen and drives it as a user would, on the
// engine's event loop with a manual clock (installed for the tester's
// lifetime): time moves only when the test says so.
//
// Frames are drawn into an off-screen surface at the chosen DPI, so pixel
// colours can be sampled and screenshots saved. Lookups that find nothing
// throw std::runtime_error naming the finder, which fails the test.
class WidgetTester final : private PipelineHost {
public:
    explicit WidgetTester(TesterOptions options = {});
    ~WidgetTester() override;
    WidgetTester(const WidgetTester&) = delete;
    WidgetTester& operator=(const WidgetTester&) = delete;

    // Mounts `root` (replacing what was mounted) and draws a frame.
    void mount(const Widget& root);

    // Runs posted work and draws a frame if one is due.
    void pump();
    // Moves the clock forward by `duration` in frame-sized steps, running
    // timers and drawing the frames that fall due on the way.
    void pump(Duration duration);
    // Pumps frames until nothing asks for another (animations ended), at
    // most `limit` of clock time. Returns false when it did not settle.
    bool pumpAndSettle(Duration limit = std::chrono::seconds(10));

    // --- finding ---
    std::vector<Element*> findAll(const Finder& finder) const;
    // Exactly one match expected.
    Element& find(const Finder& finder) const;
    bool exists(const Finder& finder) const { return !findAll(finder).empty(); }
    Rect rectOf(const Finder& finder) const { return find(finder).globalRect(); }
    // The state of the nearest stateful component at or above the element.
    template <class S>
    S& stateOf(const Finder& finder) const;

    // --- input (view coordinates in logical pixels) ---
    void tap(const Finder& finder, MouseButton button = MouseButton::left);
    void tapAt(Point at, MouseButton button = MouseButton::left, int clickCount = 1, Modifiers modifiers = Modifiers::none);
    void doubleTap(const Finder& finder);
    void hover(const Finder& finder);
    void hoverAt(Point at);
    void pointerDown(Point at, MouseButton button = MouseButton::left);
    void pointerUp(Point at, MouseButton button = MouseButton::left);
    void moveOut();
    void drag(Point from, Point to, int steps = 5);
    void pressKey(KeyCode key, Modifiers modifiers = Modifiers::none);
    void typeText(std::string_view text);
    // Puts `text` on the clipboard and presses Ctrl+V.
    void paste(std::string_view text);
    void scroll(const Finder& finder, float notches);
    Element* focused() const { return _pipeline->focused(); }

    // Context menus shown from now on answer with `choice` (an item index,
    // or nothing for a dismissed menu).
    void answerContextMenus(std::optional<int> choice) { _menuChoice = choice; }
    const std::vector<MenuItem>& lastContextMenu() const { return _lastMenu; }

    // --- pixels ---
    // The colour at a logical position: the physical pixel that covers it.
    Color pixelAt(float x, float y) const;
    Color physicalPixel(int x, int y) const;
    void saveScreenshot(const std::filesystem::path& path) const;
    // Repaints everything and compares it with the pixels the surface held
    // before: how many differ, and where the first of them lies.
    struct RepaintDifference {
        std::size_t count = 0;
        int x = 0;
        int y = 0;
    };
    RepaintDifference compareWithFullRepaint();

    Pipeline& pipeline() const { return *_pipeline; }
    OffscreenSurface& surface() const { return *_surface; }
    ManualClock& clock() { return _clock; }
    float dpi() const { return _options.dpi; }
    long framesDrawn() const { return _pipeline->frameCount(); }

    // The clipboard the tree sees: the real one, which tests may also read.
    std::optional<std::string> clipboard() { return clipboardText(); }

private:
    void requestFrame() override {}
    std::optional<int> showContextMenu(Point position, const std::vector<MenuItem>& items) override;
    void drawFrame();
    StateBase* stateNear(Element& element) const;

    TesterOptions _options;
    ManualClock _clock;
    std::unique_ptr<OffscreenSurface> _surface;
    std::unique_ptr<Pipeline> _pipeline;
    std::optional<int> _menuChoice;
    std::vector<MenuItem> _lastMenu;
};

template <class S>
S& WidgetTester::stateOf(const Finder& finder) const {
    StateBase* state = stateNear(find(finder));
    auto* typed = dynamic_cast<S*>(state);
    if (!typed) throw std::runtime_error("no state of the wanted type at " + finder.description);
    return *typed;
}

}  // namespace ui::testing
