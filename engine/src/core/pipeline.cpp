/*
 * Joins the element tree to three helpers, for frames, pointer input and focus, and forwards calls
 * to them. A frame runs as prepareFrame, paintArea for each returned area, then finishFrame;
 * framePresented afterwards runs the callbacks left by onNextFrame. The helpers reach the tree,
 * the host and each other's work through the pipeline they are given. Elements report back through
 * scheduleBuild and elementUnmounted.
 */
#include "ui/core/pipeline.h"

#include "core/clipboard.h"
#include "core/focus_manager.h"
#include "core/frame_scheduler.h"
#include "core/input_router.h"
#include "ui/render/canvas.h"

namespace ui {

PipelineHost::~PipelineHost() = default;

std::optional<int> PipelineHost::showContextMenu(Point, const std::vector<MenuItem>&) { return std::nullopt; }

std::optional<std::string> PipelineHost::clipboardText() { return clipboard::readText(); }

void PipelineHost::setClipboardText(std::string_view text) { clipboard::writeText(text); }

namespace {

// The root element: fills the view with its only child.
struct RootWidget {
    Widget child;
};

class RootElement final : public SingleChildElement {
protected:
    Widget childWidget() const override { return widgetAs<RootWidget>().child; }
};

std::unique_ptr<Element> makeElement(const RootWidget&) { return std::make_unique<RootElement>(); }

}  // namespace

// The helpers receive a pipeline that is still being built, so their constructors may only store
// the reference.
Pipeline::Pipeline(PipelineHost& host)
    : _host(host),
      _frames(std::make_unique<FrameScheduler>(*this)),
      _input(std::make_unique<InputRouter>(*this)),
      _focus(std::make_unique<FocusManager>(*this)) {}

Pipeline::~Pipeline() {
    // Unmounting happens in the body because elementUnmounted needs all three helpers, and members
    // are destroyed only after the body ends.
    if (_root) _root->unmount();
}

void Pipeline::setRoot(const Widget& root) {
    // The wrapper keeps the root element's type the same whatever widget is passed, so later calls
    // update the mounted tree instead of replacing its root element.
    Widget wrapped = RootWidget{root};
    if (_root) {
        _root->update(wrapped);
    } else {
        _root = wrapped.createElement();
        _root->mount(nullptr, wrapped, *this);
    }
    // Must follow the creation of _root: the scheduler ignores requests while there is no root.
    scheduleFrame();
}

void Pipeline::setBackground(Color color) { _frames->setBackground(color); }

// --- frames ---

void Pipeline::scheduleFrame() { _frames->schedule(); }

bool Pipeline::frameScheduled() const { return _frames->scheduled(); }

void Pipeline::buildAndLayout(Size size) {
    _frames->buildAndLayout(size);
    // Layout can move elements under a pointer that stands still. The scheduler's prepare calls
    // this method rather than its own, so each frame refreshes the hover before painting.
    _input->updateHover();
}

void Pipeline::drawFrame(Canvas& canvas, Size size) {
    // SurfacePixels::lost makes prepareFrame return the whole view as its one area, so nothing
    // from an earlier frame is relied on.
    for (PixelRect area : prepareFrame(size, canvas.dpi(), SurfacePixels::lost)) paintArea(canvas, area);
    finishFrame();
}

std::vector<PixelRect> Pipeline::prepareFrame(Size size, float dpi, SurfacePixels surface) {
    return _frames->prepare(size, dpi, surface);
}

void Pipeline::paintArea(Canvas& canvas, PixelRect area) { _frames->paintArea(canvas, area); }

// Runs the post-frame callbacks, then asks for another frame if a ticker is active or a component
// still waits for a rebuild.
void Pipeline::finishFrame() { _frames->finish(); }

// Affects the next prepareFrame once and does not itself ask for a frame.
void Pipeline::repaintAll() { _frames->repaintAll(); }

const std::vector<PixelRect>& Pipeline::lastFrameAreas() const { return _frames->lastAreas(); }

const std::vector<PixelMove>& Pipeline::lastFrameMoves() const { return _frames->lastMoves(); }

// The list is emptied before it runs, so a callback added meanwhile waits for the next call.
void Pipeline::framePresented() { _frames->presented(); }

void Pipeline::addPostFrameCallback(std::function<void()> callback) {
    // Also schedules a frame, so the callback runs even if nothing else changes; onNextFrame makes
    // no such request.
    _frames->addPostFrameCallback(std::move(callback));
}

void Pipeline::onNextFrame(std::function<void()> callback) { _frames->onNextFrame(std::move(callback)); }

long Pipeline::frameCount() const { return _frames->count(); }

Size Pipeline::size() const { return _frames->size(); }

// --- input ---

void Pipeline::pointerMove(Point position, Modifiers modifiers) { _input->pointerMove(position, modifiers); }

void Pipeline::pointerDown(Point position, MouseButton button, int clickCount, Modifiers modifiers) {
    _input->pointerDown(position, button, clickCount, modifiers);
}

void Pipeline::pointerUp(Point position, MouseButton button, Modifiers modifiers) {
    _input->pointerUp(position, button, modifiers);
}

void Pipeline::pointerLeave() { _input->pointerLeave(); }

void Pipeline::wheel(Point position, float notches) { _input->wheel(position, notches); }

bool Pipeline::keyDown(const KeyEvent& event) { return _focus->keyDown(event); }

bool Pipeline::textInput(std::string_view text) { return _focus->textInput(text); }

void Pipeline::setWindowFocused(bool focused) { _focus->setWindowFocused(focused); }

bool Pipeline::windowFocused() const { return _focus->windowFocused(); }

bool Pipeline::isHovered(const Element* element) const { return _input->isHovered(element); }

Point Pipeline::pointerPosition() const { return _input->pointerPosition(); }

bool Pipeline::wantsPointerLeave() const { return _input->wantsPointerLeave(); }

bool Pipeline::pointerInside() const { return _input->pointerInside(); }

HitTestResult Pipeline::hitTest(Point position) const { return _input->hitTest(position); }

// --- focus ---

Element* Pipeline::focused() const { return _focus->focused(); }

bool Pipeline::focusVisible() const { return _focus->ringVisible(); }

bool Pipeline::keyboardUsed() const { return _focus->keyboardUsed(); }

void Pipeline::requestFocus(Element* element, FocusRing ring) { _focus->request(element, ring); }

// With a null element the ring is hidden whatever ring argument applies.
void Pipeline::clearFocus() { requestFocus(nullptr); }

void Pipeline::moveFocus(FocusDirection direction) { _focus->move(direction); }

std::vector<Element*> Pipeline::focusOrder() const { return _focus->order(); }

// --- used by elements ---

void Pipeline::scheduleBuild(Element* element) { _frames->scheduleBuild(element); }

// The helpers keep raw element pointers, and each drops its own here. A new place that stores an
// Element* needs the same, or it would be left pointing at a freed element.
void Pipeline::elementUnmounted(Element* element) {
    _frames->forget(element);
    _input->forget(element);
    _focus->forget(element);
}

void Pipeline::addTicker(Ticker* ticker) { _frames->addTicker(ticker); }

void Pipeline::removeTicker(Ticker* ticker) { _frames->removeTicker(ticker); }

Ticker::Ticker(Pipeline& pipeline, std::function<void(TimePoint)> onTick)
    : _pipeline(pipeline), _onTick(std::move(onTick)) {}

// The scheduler holds a raw pointer to an active ticker, so it must be removed before the ticker
// is gone. The pipeline therefore has to outlive an active ticker.
Ticker::~Ticker() { stop(); }

void Ticker::start() {
    if (_active) return;
    _active = true;
    // Registering schedules a frame, and the first tick comes when that frame is prepared.
    _pipeline.addTicker(this);
}

void Ticker::stop() {
    if (!_active) return;
    _active = false;
    // Allowed from within a tick: prepare walks a copy of the list and skips tickers no longer
    // registered.
    _pipeline.removeTicker(this);
}

}  // namespace ui
