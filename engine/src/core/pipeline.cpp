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

Pipeline::Pipeline(PipelineHost& host)
    : host_(host),
      frames_(std::make_unique<FrameScheduler>(*this)),
      input_(std::make_unique<InputRouter>(*this)),
      focus_(std::make_unique<FocusManager>(*this)) {}

Pipeline::~Pipeline() {
    if (root_) root_->unmount();
}

void Pipeline::setRoot(const Widget& root) {
    Widget wrapped = RootWidget{root};
    if (root_) {
        root_->update(wrapped);
    } else {
        root_ = wrapped.createElement();
        root_->mount(nullptr, wrapped, *this);
    }
    scheduleFrame();
}

void Pipeline::setBackground(Color color) { frames_->setBackground(color); }

// --- frames ---

void Pipeline::scheduleFrame() { frames_->schedule(); }

bool Pipeline::frameScheduled() const { return frames_->scheduled(); }

void Pipeline::buildAndLayout(Size size) {
    frames_->buildAndLayout(size);
    input_->updateHover();
}

void Pipeline::drawFrame(Canvas& canvas, Size size) {
    for (PixelRect area : prepareFrame(size, canvas.dpi(), SurfacePixels::lost)) paintArea(canvas, area);
    finishFrame();
}

std::vector<PixelRect> Pipeline::prepareFrame(Size size, float dpi, SurfacePixels surface) {
    return frames_->prepare(size, dpi, surface);
}

void Pipeline::paintArea(Canvas& canvas, PixelRect area) { frames_->paintArea(canvas, area); }

void Pipeline::finishFrame() { frames_->finish(); }

void Pipeline::repaintAll() { frames_->repaintAll(); }

const std::vector<PixelRect>& Pipeline::lastFrameAreas() const { return frames_->lastAreas(); }

const std::vector<PixelMove>& Pipeline::lastFrameMoves() const { return frames_->lastMoves(); }

void Pipeline::framePresented() { frames_->presented(); }

void Pipeline::addPostFrameCallback(std::function<void()> callback) {
    frames_->addPostFrameCallback(std::move(callback));
}

void Pipeline::onNextFrame(std::function<void()> callback) { frames_->onNextFrame(std::move(callback)); }

long Pipeline::frameCount() const { return frames_->count(); }

Size Pipeline::size() const { return frames_->size(); }

// --- input ---

void Pipeline::pointerMove(Point position, Modifiers modifiers) { input_->pointerMove(position, modifiers); }

void Pipeline::pointerDown(Point position, MouseButton button, int clickCount, Modifiers modifiers) {
    input_->pointerDown(position, button, clickCount, modifiers);
}

void Pipeline::pointerUp(Point position, MouseButton button, Modifiers modifiers) {
    input_->pointerUp(position, button, modifiers);
}

void Pipeline::pointerLeave() { input_->pointerLeave(); }

void Pipeline::wheel(Point position, float notches) { input_->wheel(position, notches); }

bool Pipeline::keyDown(const KeyEvent& event) { return focus_->keyDown(event); }

bool Pipeline::textInput(std::string_view text) { return focus_->textInput(text); }

void Pipeline::setWindowFocused(bool focused) { focus_->setWindowFocused(focused); }

bool Pipeline::windowFocused() const { return focus_->windowFocused(); }

bool Pipeline::isHovered(const Element* element) const { return input_->isHovered(element); }

Point Pipeline::pointerPosition() const { return input_->pointerPosition(); }

bool Pipeline::wantsPointerLeave() const { return input_->wantsPointerLeave(); }

bool Pipeline::pointerInside() const { return input_->pointerInside(); }

HitTestResult Pipeline::hitTest(Point position) const { return input_->hitTest(position); }

// --- focus ---

Element* Pipeline::focused() const { return focus_->focused(); }

bool Pipeline::focusVisible() const { return focus_->ringVisible(); }

bool Pipeline::keyboardUsed() const { return focus_->keyboardUsed(); }

void Pipeline::requestFocus(Element* element, FocusRing ring) { focus_->request(element, ring); }

void Pipeline::clearFocus() { requestFocus(nullptr); }

void Pipeline::moveFocus(FocusDirection direction) { focus_->move(direction); }

std::vector<Element*> Pipeline::focusOrder() const { return focus_->order(); }

// --- used by elements ---

void Pipeline::scheduleBuild(Element* element) { frames_->scheduleBuild(element); }

void Pipeline::elementUnmounted(Element* element) {
    frames_->forget(element);
    input_->forget(element);
    focus_->forget(element);
}

void Pipeline::addTicker(Ticker* ticker) { frames_->addTicker(ticker); }

void Pipeline::removeTicker(Ticker* ticker) { frames_->removeTicker(ticker); }

Ticker::Ticker(Pipeline& pipeline, std::function<void(TimePoint)> onTick)
    : pipeline_(pipeline), onTick_(std::move(onTick)) {}

Ticker::~Ticker() { stop(); }

void Ticker::start() {
    if (active_) return;
    active_ = true;
    pipeline_.addTicker(this);
}

void Ticker::stop() {
    if (!active_) return;
    active_ = false;
    pipeline_.removeTicker(this);
}

}  // namespace ui
