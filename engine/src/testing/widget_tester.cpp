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
    std::string description = "text \"" + text + "\"";
    return {[text = std::move(text)](const Element& e) { return e.shownText() == text; }, std::move(description)};
}

Finder byTextContaining(std::string part) {
    std::string description = "text containing \"" + part + "\"";
    return {[part = std::move(part)](const Element& e) { return e.shownText().find(part) != std::string::npos; },
            std::move(description)};
}

Finder byKey(Key key) {
    std::string description = "key \"" + key + "\"";
    return {[key = std::move(key)](const Element& e) { return e.widget().key() == key; }, std::move(description)};
}

Finder byType(std::type_index type, std::string name) {
    return {[type](const Element& e) { return e.widget().type() == type; }, "type " + name};
}

WidgetTester::WidgetTester(TesterOptions options) : options_(options) {
    EventLoop::instance().setClock(&clock_);
    surface_ = std::make_unique<OffscreenSurface>(options_.size, options_.dpi);
    pipeline_ = std::make_unique<Pipeline>(static_cast<PipelineHost&>(*this));
}

WidgetTester::~WidgetTester() {
    pipeline_.reset();
    EventLoop::instance().drainPosted();
    EventLoop::instance().setClock(nullptr);
}

void WidgetTester::mount(const Widget& root) {
    pipeline_->setRoot(root);
    pump();
}

void WidgetTester::drawFrame() {
    // The surface keeps its pixels, as a window does: a frame repaints only
    // what changed, which tests compare with a repaint of everything.
    std::vector<PixelRect> areas = pipeline_->prepareFrame(options_.size, options_.dpi, SurfacePixels::keptAndMovable);
    const std::vector<PixelMove>& moves = pipeline_->lastFrameMoves();
    FrameResult result = FrameResult::presented;
    if (!areas.empty() || !moves.empty()) {
        Canvas& canvas = surface_->beginFrame(moves);
        for (PixelRect area : areas) pipeline_->paintArea(canvas, area);
        result = surface_->endFrame();
    }
    pipeline_->finishFrame();
    if (result == FrameResult::presented) pipeline_->framePresented();
}

WidgetTester::RepaintDifference WidgetTester::compareWithFullRepaint() {
    std::vector<Color> before = surface_->pixels();
    pipeline_->repaintAll();
    pipeline_->scheduleFrame();
    pump();
    std::vector<Color> after = surface_->pixels();
    RepaintDifference difference;
    int width = surface_->pixelWidth();
    const std::size_t common = std::min(before.size(), after.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (before[i].value == after[i].value) continue;
        if (difference.count++ == 0) {
            difference.x = int(i % std::size_t(width));
            difference.y = int(i / std::size_t(width));
        }
    }
    // A surface that changed size differs by every pixel it gained or lost.
    difference.count += std::max(before.size(), after.size()) - common;
    return difference;
}

void WidgetTester::pump() {
    EventLoop::instance().drainPosted();
    if (pipeline_->frameScheduled()) drawFrame();
    EventLoop::instance().drainPosted();
}

void WidgetTester::pump(Duration duration) {
    pump();
    while (duration > Duration::zero()) {
        Duration step = std::min<Duration>(kFrame, duration);
        clock_.advance(step);
        duration -= step;
        pump();
    }
}

bool WidgetTester::pumpAndSettle(Duration limit) {
    pump();
    while (pipeline_->frameScheduled() && limit > Duration::zero()) {
        clock_.advance(kFrame);
        limit -= kFrame;
        pump();
    }
    return !pipeline_->frameScheduled();
}

std::vector<Element*> WidgetTester::findAll(const Finder& finder) const {
    std::vector<Element*> found;
    std::function<void(Element&)> walk = [&](Element& e) {
        if (e.isActive() && finder.matches(e)) found.push_back(&e);
        e.visitChildren(walk);
    };
    if (pipeline_->root()) walk(*pipeline_->root());
    return found;
}

Element& WidgetTester::find(const Finder& finder) const {
    auto found = findAll(finder);
    if (found.empty()) throw std::runtime_error("nothing found: " + finder.description);
    if (found.size() > 1) {
        throw std::runtime_error(std::to_string(found.size()) + " elements found: " + finder.description);
    }
    return *found.front();
}

StateBase* WidgetTester::stateNear(Element& element) const {
    for (Element* e = &element; e; e = e->parent()) {
        if (auto* stateful = dynamic_cast<StatefulElement*>(e)) return &stateful->state();
    }
    return nullptr;
}

void WidgetTester::tapAt(Point at, MouseButton button, int clickCount, Modifiers modifiers) {
    pipeline_->pointerMove(at, modifiers);
    pipeline_->pointerDown(at, button, clickCount, modifiers);
    pipeline_->pointerUp(at, button, modifiers);
    pump();
}

void WidgetTester::tap(const Finder& finder, MouseButton button) { tapAt(rectOf(finder).center(), button); }

void WidgetTester::doubleTap(const Finder& finder) {
    Point at = rectOf(finder).center();
    tapAt(at, MouseButton::left, 1);
    tapAt(at, MouseButton::left, 2);
}

void WidgetTester::hover(const Finder& finder) { hoverAt(rectOf(finder).center()); }

void WidgetTester::hoverAt(Point at) {
    pipeline_->pointerMove(at);
    pump();
}

void WidgetTester::pointerDown(Point at, MouseButton button) {
    pipeline_->pointerMove(at);
    pipeline_->pointerDown(at, button);
    pump();
}

void WidgetTester::pointerUp(Point at, MouseButton button) {
    pipeline_->pointerUp(at, button);
    pump();
}

void WidgetTester::moveOut() {
    pipeline_->pointerLeave();
    pump();
}

void WidgetTester::drag(Point from, Point to, int steps) {
    pipeline_->pointerMove(from);
    pipeline_->pointerDown(from, MouseButton::left);
    for (int i = 1; i <= steps; ++i) {
        float t = static_cast<float>(i) / static_cast<float>(steps);
        pipeline_->pointerMove({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    pipeline_->pointerUp(to, MouseButton::left);
    pump();
}

void WidgetTester::pressKey(KeyCode key, Modifiers modifiers) {
    pipeline_->keyDown({key, modifiers});
    pump();
}

void WidgetTester::typeText(std::string_view text) {
    pipeline_->textInput(text);
    pump();
}

void WidgetTester::paste(std::string_view text) {
    PipelineHost::setClipboardText(text);
    pressKey(KeyCode::v, Modifiers::control);
}

void WidgetTester::scroll(const Finder& finder, float notches) {
    pipeline_->wheel(rectOf(finder).center(), notches);
    pump();
}

std::optional<int> WidgetTester::showContextMenu(Point, const std::vector<MenuItem>& items) {
    lastMenu_ = items;
    if (menuChoice_ && (*menuChoice_ < 0 || *menuChoice_ >= static_cast<int>(items.size()) ||
                        !items[static_cast<std::size_t>(*menuChoice_)].enabled)) {
        return std::nullopt;  // a greyed item cannot be chosen
    }
    return menuChoice_;
}

Color WidgetTester::pixelAt(float x, float y) const {
    float scale = options_.dpi / 96.0f;
    return surface_->pixelAt(static_cast<int>(std::floor(x * scale)), static_cast<int>(std::floor(y * scale)));
}

Color WidgetTester::physicalPixel(int x, int y) const { return surface_->pixelAt(x, y); }

void WidgetTester::saveScreenshot(const std::filesystem::path& path) const {
    if (!path.parent_path().empty()) std::filesystem::create_directories(path.parent_path());
    auto saved = surface_->savePng(path);
    if (!saved) throw std::runtime_error("screenshot not saved: " + saved.error());
}

}  // namespace ui::testing
