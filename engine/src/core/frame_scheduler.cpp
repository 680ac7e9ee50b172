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
    if (!_pipeline.root() || _scheduled || _layingOut) return;
    _scheduled = true;
    _pipeline.host().requestFrame();
}

void FrameScheduler::scheduleBuild(Element* element) {
    _dirty.push_back(element);
    schedule();
}

void FrameScheduler::flushBuild() {
    // Parents first: a parent's rebuild updates its children, which then
    // need no rebuild of their own.
    while (!_dirty.empty()) {
        std::vector<Element*> batch;
        batch.swap(_dirty);
        std::erase(batch, nullptr);
        std::stable_sort(batch.begin(), batch.end(), [](Element* a, Element* b) { return a->depth() < b->depth(); });
        for (std::size_t i = 0; i < batch.size(); ++i) {
            Element* e = batch[i];
            // An earlier rebuild in this batch may have unmounted (and freed) it.
            if (_unmountedDuringBuild.contains(e)) continue;
            // A page on its way out keeps what it showed last: rebuilding it
            // from state that changed for its successor (a reset before a
            // navigation) would flash that state during the fade.
            if (e->needsBuild() && e->isMounted() && e->isActive()) e->rebuild();
        }
        _unmountedDuringBuild.clear();
    }
}

void FrameScheduler::buildAndLayout(Size size) {
    _size = size;
    _building = true;
    flushBuild();
    _building = false;
    if (Element* root = _pipeline.root()) {
        _layingOut = true;
        root->layout(BoxConstraints::tight(size));
        root->setOffset({0, 0});
        _layingOut = false;
    }
}

std::vector<PixelRect> FrameScheduler::prepare(Size size, float dpi, SurfacePixels surface) {
    _scheduled = false;
    TimePoint now = EventLoop::instance().now();
    std::vector<Ticker*> ticking = _tickers;
    for (Ticker* t : ticking) {
        if (std::find(_tickers.begin(), _tickers.end(), t) != _tickers.end()) t->tick(now);
    }
    _pipeline.buildAndLayout(size);
    // Painting into a recording canvas costs a walk of the tree and no
    // pixels; comparing the record with the previous frame's tells which
    // pixels change.
    auto record = std::make_unique<PaintRecord>();
    record->ops.reserve(_record ? _record->ops.size() : 256);
    {
        Canvas recorder(*record, size, dpi);
        recorder.clear(_background);
        if (Element* root = _pipeline.root()) root->paint(recorder, {0, 0});
    }
    const PixelRect whole = coveredPixels(size, dpi / 96.0f);
    bool everything =
        surface == SurfacePixels::lost || _repaintAll || !_record || size != _recordSize || dpi != _recordDpi;
    _lastMoves.clear();
    if (everything) {
        _lastAreas = {whole};
    } else {
        render::FrameChanges changes =
            render::frameChanges(*_record, *record, whole, surface == SurfacePixels::keptAndMovable);
        _lastAreas = std::move(changes.areas);
        _lastMoves = std::move(changes.moves);
    }
    _record = std::move(record);
    _recordSize = size;
    _recordDpi = dpi;
    _repaintAll = false;
    return _lastAreas;
}

void FrameScheduler::paintArea(Canvas& canvas, PixelRect area) {
    canvas.pushPaintArea(area);
    canvas.clear(_background);
    if (Element* root = _pipeline.root()) root->paint(canvas, {0, 0});
    canvas.popPaintArea();
}

void FrameScheduler::finish() {
    ++_count;
    // A frame requested by these callbacks (or by a running animation) is
    // the next one, not this one.
    _scheduled = false;
    runPostFrameCallbacks();
    if (!_tickers.empty() || std::any_of(_dirty.begin(), _dirty.end(), [](Element* e) { return e != nullptr; })) {
        schedule();
    }
}

void FrameScheduler::presented() {
    std::vector<std::function<void()>> next;
    next.swap(_nextFrame);
    for (auto& callback : next) callback();
}

void FrameScheduler::runPostFrameCallbacks() {
    std::vector<std::function<void()>> callbacks;
    callbacks.swap(_postFrame);
    for (auto& callback : callbacks) callback();
}

void FrameScheduler::addPostFrameCallback(std::function<void()> callback) {
    _postFrame.push_back(std::move(callback));
    schedule();
}

void FrameScheduler::addTicker(Ticker* ticker) {
    if (std::find(_tickers.begin(), _tickers.end(), ticker) == _tickers.end()) _tickers.push_back(ticker);
    schedule();
}

void FrameScheduler::removeTicker(Ticker* ticker) { std::erase(_tickers, ticker); }

void FrameScheduler::forget(Element* element) {
    std::replace(_dirty.begin(), _dirty.end(), element, static_cast<Element*>(nullptr));
    if (_building) _unmountedDuringBuild.insert(element);
}

}  // namespace ui
