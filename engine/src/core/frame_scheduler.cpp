#include "core/frame_scheduler.h"

#include <algorithm>
#include <cmath>

#include "ui/async/event_loop.h"
#include "ui/render/canvas.h"

namespace ui {

void FrameScheduler::schedule() {
    // Children made during layout (rows of a list, a field's message) are
    // laid out in the same pass: no further frame is needed for them.
    // Nothing to draw before a root is mounted (a size change of the empty
    // view asks all the same); setRoot schedules the first frame.
    if (!pipeline_.root() || scheduled_ || layingOut_) return;
    scheduled_ = true;
    pipeline_.host().requestFrame();
}

void FrameScheduler::scheduleBuild(Element* element) {
    dirty_.push_back(element);
    schedule();
}

void FrameScheduler::flushBuild() {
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

void FrameScheduler::buildAndLayout(Size size) {
    size_ = size;
    building_ = true;
    flushBuild();
    building_ = false;
    if (Element* root = pipeline_.root()) {
        layingOut_ = true;
        root->layout(BoxConstraints::tight(size));
        root->setOffset({0, 0});
        layingOut_ = false;
    }
}

std::vector<PixelRect> FrameScheduler::prepare(Size size, float dpi, SurfacePixels surface) {
    scheduled_ = false;
    TimePoint now = EventLoop::instance().now();
    std::vector<Ticker*> ticking = tickers_;
    for (Ticker* t : ticking) {
        if (std::find(tickers_.begin(), tickers_.end(), t) != tickers_.end()) t->tick(now);
    }
    pipeline_.buildAndLayout(size);
    // Painting into a recording canvas costs a walk of the tree and no
    // pixels; comparing the record with the previous frame's tells which
    // pixels change.
    auto record = std::make_unique<PaintRecord>();
    record->ops.reserve(record_ ? record_->ops.size() : 256);
    {
        Canvas recorder(*record, size, dpi);
        recorder.clear(background_);
        if (Element* root = pipeline_.root()) root->paint(recorder, {0, 0});
    }
    float s = dpi / 96.0f;
    PixelRect whole{0, 0, int(std::ceil(size.width * s - 0.001f)), int(std::ceil(size.height * s - 0.001f))};
    bool everything =
        surface == SurfacePixels::lost || repaintAll_ || !record_ || size != recordSize_ || dpi != recordDpi_;
    lastMoves_.clear();
    if (everything) {
        lastAreas_ = {whole};
    } else {
        render::FrameChanges changes =
            render::frameChanges(*record_, *record, whole, surface == SurfacePixels::keptAndMovable);
        lastAreas_ = std::move(changes.areas);
        lastMoves_ = std::move(changes.moves);
    }
    record_ = std::move(record);
    recordSize_ = size;
    recordDpi_ = dpi;
    repaintAll_ = false;
    return lastAreas_;
}

void FrameScheduler::paintArea(Canvas& canvas, PixelRect area) {
    canvas.pushPaintArea(area);
    canvas.clear(background_);
    if (Element* root = pipeline_.root()) root->paint(canvas, {0, 0});
    canvas.popPaintArea();
}

void FrameScheduler::finish() {
    ++count_;
    // A frame requested by these callbacks (or by a running animation) is
    // the next one, not this one.
    scheduled_ = false;
    runPostFrameCallbacks();
    if (!tickers_.empty() || std::any_of(dirty_.begin(), dirty_.end(), [](Element* e) { return e != nullptr; })) {
        schedule();
    }
}

void FrameScheduler::presented() {
    std::vector<std::function<void()>> next;
    next.swap(nextFrame_);
    for (auto& callback : next) callback();
}

void FrameScheduler::runPostFrameCallbacks() {
    std::vector<std::function<void()>> callbacks;
    callbacks.swap(postFrame_);
    for (auto& callback : callbacks) callback();
}

void FrameScheduler::addPostFrameCallback(std::function<void()> callback) {
    postFrame_.push_back(std::move(callback));
    schedule();
}

void FrameScheduler::addTicker(Ticker* ticker) {
    if (std::find(tickers_.begin(), tickers_.end(), ticker) == tickers_.end()) tickers_.push_back(ticker);
    schedule();
}

void FrameScheduler::removeTicker(Ticker* ticker) { std::erase(tickers_, ticker); }

void FrameScheduler::forget(Element* element) {
    std::replace(dirty_.begin(), dirty_.end(), element, static_cast<Element*>(nullptr));
    if (building_) unmountedDuringBuild_.insert(element);
}

}  // namespace ui
