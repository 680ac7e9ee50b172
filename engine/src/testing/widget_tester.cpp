/*
 * Runs a widget tree without a window: the pipeline paints into an offscreen surface, and time
 * moves only as the pump methods advance the tester's clock. Input methods hand events to the
 * pipeline and then pump, which runs posted work and draws a scheduled frame, so a test can look
 * at the result as soon as the call returns. Finders pick elements by walking the tree from its
 * root. The event loop is shared by the process and borrows the tester's clock, so testers should
 * live one at a time.
 */
#include "ui/testing/widget_tester.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "ui/async/event_loop.h"
#include "ui/core/component.h"
#include "ui/render/surface.h"

namespace ui::testing {

using namespace std::chrono_literals;

namespace {
constexpr auto kFrame = 16ms;
}

Finder byText(std::string text) {
    // Made before the lambda takes the string, because the move leaves the parameter without a
    // usable value.
    std::string description = "text \"" + text + "\"";
    return {[text = std::move(text)](const Element& e) { return e.shownText() == text; }, std::move(description)};
}

Finder byTextContaining(std::string part) {
    std::string description = "text containing \"" + part + "\"";
    // An empty part is found at position 0 of any text, so it matches every element.
    return {[part = std::move(part)](const Element& e) { return e.shownText().find(part) != std::string::npos; },
            std::move(description)};
}

Finder byKey(Key key) {
    std::string description = "key \"" + key + "\"";
    return {[key = std::move(key)](const Element& e) { return e.widget().key() == key; }, std::move(description)};
}

// The name plays no part in matching; it only serves the messages that find() throws.
Finder byType(std::type_index type, std::string name) {
    return {[type](const Element& e) { return e.widget().type() == type; }, "type " + name};
}

WidgetTester::WidgetTester(TesterOptions options) : _options(options) {
    EventLoop::instance().setClock(&_clock);
    _surface = std::make_unique<OffscreenSurface>(_options.size, _options.dpi);
    _pipeline = std::make_unique<Pipeline>(static_cast<PipelineHost&>(*this));
}

WidgetTester::~WidgetTester() {
    // The tree goes first, then whatever its teardown posted runs while the test clock is still in
    // place. The loop must let go of the clock last, since it holds a pointer to a member that
    // dies with this object.
    _pipeline.reset();
    EventLoop::instance().drainPosted();
    EventLoop::instance().setClock(nullptr);
}

void WidgetTester::mount(const Widget& root) {
    _pipeline->setRoot(root);
    pump();
}

void WidgetTester::drawFrame() {
    // The surface keeps its pixels, as a window does: a frame repaints only
    // what changed, which tests compare with a repaint of everything.
    std::vector<PixelRect> areas = _pipeline->prepareFrame(_options.size, _options.dpi, SurfacePixels::keptAndMovable);
    const std::vector<PixelMove>& moves = _pipeline->lastFrameMoves();
    FrameResult result = FrameResult::presented;
    // With nothing to paint or move the surface is left alone, and the result stays presented, so
    // framePresented() still follows.
    if (!areas.empty() || !moves.empty()) {
        Canvas& canvas = _surface->beginFrame(moves);
        for (PixelRect area : areas) _pipeline->paintArea(canvas, area);
        result = _surface->endFrame();
    }
    _pipeline->finishFrame();
    if (result == FrameResult::presented) _pipeline->framePresented();
}

// Takes the pixels that partial repaints left behind, repaints everything and counts what changed.
// Pump before calling: a change still waiting would be drawn by the same frame and counted as a
// difference.
WidgetTester::RepaintDifference WidgetTester::compareWithFullRepaint() {
    std::vector<Color> before = _surface->pixels();
    _pipeline->repaintAll();
    // pump() draws only when a frame is scheduled, so one is asked for explicitly.
    _pipeline->scheduleFrame();
    pump();
    std::vector<Color> after = _surface->pixels();
    RepaintDifference difference;
    int width = _surface->pixelWidth();
    const std::size_t common = std::min(before.size(), after.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (before[i].value == after[i].value) continue;
        // Testing the old count keeps the position of the first differing pixel only. With a width
        // of 200, index 450 gives x 50 and y 2.
        if (difference.count++ == 0) {
            difference.x = int(i % std::size_t(width));
            difference.y = int(i / std::size_t(width));
        }
    }
    // A surface that changed size differs by every pixel it gained or lost.
    difference.count += std::max(before.size(), after.size()) - common;
    return difference;
}

// Posted work runs first because it may schedule the frame, and again afterwards for what the
// frame itself posted. At most one frame is drawn; one scheduled by the second drain waits for the
// next pump.
void WidgetTester::pump() {
    EventLoop::instance().drainPosted();
    if (_pipeline->frameScheduled()) drawFrame();
    EventLoop::instance().drainPosted();
}

// Pumps once at the current time and then after each step, the last step being cut to fit: 40ms
// pumps at 0, 16, 32 and 40ms.
void WidgetTester::pump(Duration duration) {
    pump();
    while (duration > Duration::zero()) {
        Duration step = std::min<Duration>(kFrame, duration);
        _clock.advance(step);
        duration -= step;
        pump();
    }
}

// Returns false when frames are still being asked for at the limit. Steps are whole frames, so the
// clock can pass the limit: 20ms advances it by 32ms.
bool WidgetTester::pumpAndSettle(Duration limit) {
    pump();
    while (_pipeline->frameScheduled() && limit > Duration::zero()) {
        _clock.advance(kFrame);
        limit -= kFrame;
        pump();
    }
    return !_pipeline->frameScheduled();
}

std::vector<Element*> WidgetTester::findAll(const Finder& finder) const {
    std::vector<Element*> found;
    // A std::function, because the lambda has to name itself to recurse. An inactive element is
    // left out, but its children are still visited and tested on their own.
    std::function<void(Element&)> walk = [&](Element& e) {
        if (e.isActive() && finder.matches(e)) found.push_back(&e);
        e.visitChildren(walk);
    };
    if (_pipeline->root()) walk(*_pipeline->root());
    return found;
}

// Insists on exactly one match, so that an ambiguous finder fails the test instead of silently
// taking the first element.
Element& WidgetTester::find(const Finder& finder) const {
    auto found = findAll(finder);
    if (found.empty()) throw std::runtime_error("nothing found: " + finder.description);
    if (found.size() > 1) {
        throw std::runtime_error(std::to_string(found.size()) + " elements found: " + finder.description);
    }
    return *found.front();
}

// The search starts at the element itself and goes up through its parents, so the nearest state
// wins; null when there is none.
StateBase* WidgetTester::stateNear(Element& element) const {
    for (Element* e = &element; e; e = e->parent()) {
        if (auto* stateful = dynamic_cast<StatefulElement*>(e)) return &stateful->state();
    }
    return nullptr;
}

// Press and release reach the pipeline with no frame between them. To see the pressed look, call
// pointerDown() and pointerUp() separately, as each of them pumps.
void WidgetTester::tapAt(Point at, MouseButton button, int clickCount, Modifiers modifiers) {
    _pipeline->pointerMove(at, modifiers);
    _pipeline->pointerDown(at, button, clickCount, modifiers);
    _pipeline->pointerUp(at, button, modifiers);
    pump();
}

void WidgetTester::tap(const Finder& finder, MouseButton button) { tapAt(rectOf(finder).center(), button); }

void WidgetTester::doubleTap(const Finder& finder) {
    // Measured once, so the second tap lands on the same point even if the first one moved the
    // element.
    Point at = rectOf(finder).center();
    tapAt(at, MouseButton::left, 1);
    tapAt(at, MouseButton::left, 2);
}

void WidgetTester::hover(const Finder& finder) { hoverAt(rectOf(finder).center()); }

void WidgetTester::hoverAt(Point at) {
    _pipeline->pointerMove(at);
    pump();
}

void WidgetTester::pointerDown(Point at, MouseButton button) {
    _pipeline->pointerMove(at);
    _pipeline->pointerDown(at, button);
    pump();
}

void WidgetTester::pointerUp(Point at, MouseButton button) {
    _pipeline->pointerUp(at, button);
    pump();
}

void WidgetTester::moveOut() {
    _pipeline->pointerLeave();
    pump();
}

// The moves are evenly spaced and end exactly on the target: from 0 to 100 in 4 steps gives 25,
// 50, 75 and 100. No frame is drawn until after the release.
void WidgetTester::drag(Point from, Point to, int steps) {
    _pipeline->pointerMove(from);
    _pipeline->pointerDown(from, MouseButton::left);
    for (int i = 1; i <= steps; ++i) {
        float t = static_cast<float>(i) / static_cast<float>(steps);
        _pipeline->pointerMove({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    _pipeline->pointerUp(to, MouseButton::left);
    pump();
}

void WidgetTester::pressKey(KeyCode key, Modifiers modifiers) {
    _pipeline->keyDown({key, modifiers});
    pump();
}

void WidgetTester::typeText(std::string_view text) {
    _pipeline->textInput(text);
    pump();
}

// Takes a user's route, clipboard and then Ctrl+V, so the key handling is exercised too, unlike
// typeText().
void WidgetTester::paste(std::string_view text) {
    PipelineHost::setClipboardText(text);
    pressKey(KeyCode::v, Modifiers::control);
}

void WidgetTester::scroll(const Finder& finder, float notches) {
    _pipeline->wheel(rectOf(finder).center(), notches);
    pump();
}

// Answers at once with the choice set beforehand and keeps the items for the test to inspect. No
// choice reads as a dismissed menu.
std::optional<int> WidgetTester::showContextMenu(Point, const std::vector<MenuItem>& items) {
    _lastMenu = items;
    // The range is checked before the item is looked up: with 3 items, a choice of 3 returns
    // nothing.
    if (_menuChoice && (*_menuChoice < 0 || *_menuChoice >= static_cast<int>(items.size()) ||
                        !items[static_cast<std::size_t>(*_menuChoice)].enabled)) {
        return std::nullopt;  // a greyed item cannot be chosen
    }
    return _menuChoice;
}

Color WidgetTester::pixelAt(float x, float y) const {
    float scale = _options.dpi / 96.0f;
    // Rounds down to the pixel that contains the point: at 144 dpi, 10.5 scales to 15.75 and reads
    // pixel 15. A plain cast would turn -0.5 into 0, inside the surface.
    return _surface->pixelAt(static_cast<int>(std::floor(x * scale)), static_cast<int>(std::floor(y * scale)));
}

Color WidgetTester::physicalPixel(int x, int y) const { return _surface->pixelAt(x, y); }

void WidgetTester::saveScreenshot(const std::filesystem::path& path) const {
    // A bare file name has no parent folder to create.
    if (!path.parent_path().empty()) std::filesystem::create_directories(path.parent_path());
    auto saved = _surface->savePng(path);
    if (!saved) throw std::runtime_error("screenshot not saved: " + saved.error());
}

}  // namespace ui::testing
