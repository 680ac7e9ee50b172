#include "ui/core/pipeline.h"

#include <algorithm>
#include <cmath>

#include "core/clipboard.h"
#include "render/paint_record.h"
#include "ui/async/event_loop.h"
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

Pipeline::Pipeline(PipelineHost& host) : host_(host) {}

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

void Pipeline::scheduleFrame() {
    // Children made during layout (rows of a list, a field's message) are
    // laid out in the same pass: no further frame is needed for them.
    // Nothing to draw before a root is mounted (a size change of the empty
    // view asks all the same); setRoot schedules the first frame.
    if (!root_ || frameScheduled_ || layingOut_) return;
    frameScheduled_ = true;
    host_.requestFrame();
}

void Pipeline::scheduleBuild(Element* element) {
    dirty_.push_back(element);
    scheduleFrame();
}

void Pipeline::flushBuild() {
    // Parents first: a parent's rebuild updates its children, which then
    // need no rebuild of their own.
    while (!dirty_.empty()) {
        std::vector<Element*> batch;
        batch.swap(dirty_);
        std::erase(batch, nullptr);
        std::stable_sort(batch.begin(), batch.end(), [](Element* a, Element* b) { return a->depth() < b->depth(); });
        for (std::size_t i = 0; i < batch.size(); ++i) {
            Element* e = batch[i];
            // An earlier rebuild in this batch may have unmounted (and freed) it.
            if (unmountedDuringBuild_.contains(e)) continue;
            // A page on its way out keeps what it showed last: rebuilding it
            // from state that changed for its successor (a reset before a
            // navigation) would flash that state during the fade.
            if (e->needsBuild() && e->isMounted() && e->isActive()) e->rebuild();
        }
        unmountedDuringBuild_.clear();
    }
}

void Pipeline::buildAndLayout(Size size) {
    size_ = size;
    building_ = true;
    flushBuild();
    building_ = false;
    if (root_) {
        layingOut_ = true;
        root_->layout(BoxConstraints::tight(size));
        root_->setOffset({0, 0});
        layingOut_ = false;
    }
    updateHover();
}

void Pipeline::drawFrame(Canvas& canvas, Size size) {
    for (PixelRect area : prepareFrame(size, canvas.dpi(), false)) paintArea(canvas, area);
    finishFrame();
}

std::vector<PixelRect> Pipeline::prepareFrame(Size size, float dpi, bool surfaceKeptPixels, bool surfaceMovesPixels) {
    frameScheduled_ = false;
    TimePoint now = EventLoop::instance().now();
    std::vector<Ticker*> ticking = tickers_;
    for (Ticker* t : ticking) {
        if (std::find(tickers_.begin(), tickers_.end(), t) != tickers_.end()) t->tick(now);
    }
    buildAndLayout(size);
    // Painting into a recording canvas costs a walk of the tree and no
    // pixels; comparing the record with the previous frame's tells which
    // pixels change.
    auto record = std::make_unique<PaintRecord>();
    record->ops.reserve(record_ ? record_->ops.size() : 256);
    {
        Canvas recorder(*record, size, dpi);
        recorder.clear(background_);
        if (root_) root_->paint(recorder, {0, 0});
    }
    float s = dpi / 96.0f;
    PixelRect whole{0, 0, int(std::ceil(size.width * s - 0.001f)), int(std::ceil(size.height * s - 0.001f))};
    bool everything = !surfaceKeptPixels || repaintAll_ || !record_ || size != recordSize_ || dpi != recordDpi_;
    lastMoves_.clear();
    if (everything) {
        lastAreas_ = {whole};
    } else {
        render::FrameChanges changes = render::frameChanges(*record_, *record, whole, surfaceMovesPixels);
        lastAreas_ = std::move(changes.areas);
        lastMoves_ = std::move(changes.moves);
    }
    record_ = std::move(record);
    recordSize_ = size;
    recordDpi_ = dpi;
    repaintAll_ = false;
    return lastAreas_;
}

void Pipeline::paintArea(Canvas& canvas, PixelRect area) {
    canvas.pushPaintArea(area);
    canvas.clear(background_);
    if (root_) root_->paint(canvas, {0, 0});
    canvas.popPaintArea();
}

void Pipeline::finishFrame() {
    ++frameCount_;
    // A frame requested by these callbacks (or by a running animation) is
    // the next one, not this one.
    frameScheduled_ = false;
    runPostFrameCallbacks();
    if (!tickers_.empty() || std::any_of(dirty_.begin(), dirty_.end(), [](Element* e) { return e != nullptr; })) {
        scheduleFrame();
    }
}

void Pipeline::framePresented() {
    std::vector<std::function<void()>> next;
    next.swap(nextFrame_);
    for (auto& callback : next) callback();
}

void Pipeline::runPostFrameCallbacks() {
    std::vector<std::function<void()>> callbacks;
    callbacks.swap(postFrame_);
    for (auto& callback : callbacks) callback();
}

void Pipeline::addPostFrameCallback(std::function<void()> callback) {
    postFrame_.push_back(std::move(callback));
    scheduleFrame();
}

void Pipeline::onNextFrame(std::function<void()> callback) { nextFrame_.push_back(std::move(callback)); }

// --- input ---

namespace {

PointerEvent eventFor(const Element& target, PointerPhase phase, Point global, MouseButton button, int clicks,
                      Modifiers modifiers) {
    return {.phase = phase,
            .position = global - target.globalOrigin(),
            .global = global,
            .button = button,
            .clickCount = clicks,
            .modifiers = modifiers};
}

}  // namespace

HitTestResult Pipeline::hitTest(Point position) const {
    HitTestResult result;
    if (root_) root_->hitTest(result, position);
    std::erase_if(result.path, [](Element* e) { return !e->isActive(); });
    return result;
}

void Pipeline::updateHover() {
    // Runs after every layout and pointer event: one hit test serves both
    // the hover states and the cursor.
    std::vector<Element*> under;
    if (pointerInside_) under = hitTest(pointer_).path;
    std::vector<Element*> now;
    for (Element* e : under) {
        if (e->wantsHover()) now.push_back(e);
    }
    std::vector<Element*> before;
    before.swap(hovered_);
    hovered_ = now;
    for (Element* e : before) {
        if (std::find(now.begin(), now.end(), e) == now.end()) e->hoverChanged(false);
    }
    for (Element* e : now) {
        if (std::find(before.begin(), before.end(), e) == before.end()) e->hoverChanged(true);
    }
    CursorKind cursor = CursorKind::arrow;
    if (captured_) {
        if (captured_->cursor() != CursorKind::inherit) cursor = captured_->cursor();
    } else {
        for (Element* e : under) {
            if (e->cursor() != CursorKind::inherit) {
                cursor = e->cursor();
                break;
            }
        }
    }
    host_.setCursor(cursor);
}

bool Pipeline::isHovered(const Element* element) const {
    return std::find(hovered_.begin(), hovered_.end(), element) != hovered_.end();
}

void Pipeline::pointerMove(Point position, Modifiers modifiers) {
    pointer_ = position;
    pointerInside_ = true;
    if (captured_) {
        captured_->handlePointer(
            eventFor(*captured_, PointerPhase::move, position, capturedButton_, 1, modifiers));
    }
    updateHover();
}

void Pipeline::pointerDown(Point position, MouseButton button, int clickCount, Modifiers modifiers) {
    pointer_ = position;
    pointerInside_ = true;
    updateHover();
    if (captured_) return;  // a second button while one is held
    for (Element* e : hitTest(position).path) {
        if (!e->wantsPointer()) continue;
        captured_ = e;
        capturedButton_ = button;
        e->handlePointer(eventFor(*e, PointerPhase::down, position, button, clickCount, modifiers));
        return;
    }
}

void Pipeline::pointerUp(Point position, MouseButton button, Modifiers modifiers) {
    pointer_ = position;
    if (captured_ && button == capturedButton_) {
        Element* target = captured_;
        captured_ = nullptr;
        target->handlePointer(eventFor(*target, PointerPhase::up, position, button, 1, modifiers));
    }
    updateHover();
}

void Pipeline::pointerLeave() {
    pointerInside_ = false;
    updateHover();
}

void Pipeline::wheel(Point position, float notches) {
    for (Element* e : hitTest(position).path) {
        if (e->handleWheel(notches)) return;
    }
}

namespace {

// Shift, Ctrl and the Windows keys alone neither navigate nor type.
bool isModifierKey(KeyCode key) {
    int code = static_cast<int>(key);
    return code == 0x10 || code == 0x11 || code == 0x5B || code == 0x5C || (code >= 0xA0 && code <= 0xA3);
}

// The first active element, in tree order, that uses the key.
bool offerUnusedKey(Element& element, const KeyEvent& event) {
    if (!element.isActive()) return false;
    if (element.handleUnusedKey(event)) return true;
    bool used = false;
    element.visitChildren([&](Element& child) {
        if (!used) used = offerUnusedKey(child, event);
    });
    return used;
}

}  // namespace

bool Pipeline::keyDown(const KeyEvent& event) {
    Element* focus = focused_ && focused_->isActive() ? focused_ : nullptr;
    // As in Windows, the focus ring stays hidden from someone who uses only
    // the mouse, and the first key shows it where the focus already is (a
    // page's default button, focused when the page appeared).
    if (!isModifierKey(event.key)) {
        keyboardUsed_ = true;
        if (focus && !focusVisible_) {
            focusVisible_ = true;
            scheduleFrame();
        }
    }
    if (focus && focus->handleKey(event)) return true;
    if (event.key == KeyCode::tab && !event.control() && !event.alt()) {
        moveFocus(!event.shift());
        return true;
    }
    if (focus) {
        for (Element* e = focus->parent(); e; e = e->parent()) {
            if (e->handleUnusedKey(event)) return true;
        }
        return false;
    }
    return root_ && offerUnusedKey(*root_, event);
}

bool Pipeline::textInput(std::string_view text) {
    if (focused_ && focused_->isActive()) return focused_->handleText(text);
    return false;
}

void Pipeline::setWindowFocused(bool focused) {
    if (windowFocused_ == focused) return;
    windowFocused_ = focused;
    scheduleFrame();
}

// --- focus ---

void Pipeline::requestFocus(Element* element, bool visible) {
    if (element && (!element->isMounted() || !element->isActive() || !element->isFocusable())) return;
    focusVisible_ = visible && element;
    if (element == focused_) {
        scheduleFrame();
        return;
    }
    Element* old = focused_;
    focused_ = element;
    if (old) old->focusChanged(false);
    if (element) element->focusChanged(true);
    scheduleFrame();
}

void Pipeline::clearFocus() { requestFocus(nullptr); }

std::vector<Element*> Pipeline::focusOrder() const {
    std::vector<Element*> order;
    std::function<void(Element&)> walk = [&](Element& e) {
        if (!e.isActive()) return;
        if (e.isFocusable()) order.push_back(&e);
        e.visitChildren(walk);
    };
    if (root_) walk(*root_);
    return order;
}

void Pipeline::moveFocus(bool forward) {
    std::vector<Element*> order = focusOrder();
    if (order.empty()) return;
    auto at = std::find(order.begin(), order.end(), focused_);
    std::size_t n = order.size();
    std::size_t next;
    if (at == order.end()) {
        next = forward ? 0 : n - 1;
    } else {
        std::size_t i = static_cast<std::size_t>(at - order.begin());
        next = forward ? (i + 1) % n : (i + n - 1) % n;
    }
    requestFocus(order[next], true);
}

void Pipeline::elementUnmounted(Element* element) {
    std::replace(dirty_.begin(), dirty_.end(), element, static_cast<Element*>(nullptr));
    if (building_) unmountedDuringBuild_.insert(element);
    std::erase(hovered_, element);
    if (captured_ == element) captured_ = nullptr;
    if (focused_ == element) {
        focused_ = nullptr;
        focusVisible_ = false;
    }
}

// --- tickers ---

void Pipeline::addTicker(Ticker* ticker) {
    if (std::find(tickers_.begin(), tickers_.end(), ticker) == tickers_.end()) tickers_.push_back(ticker);
    scheduleFrame();
}

void Pipeline::removeTicker(Ticker* ticker) { std::erase(tickers_, ticker); }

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
