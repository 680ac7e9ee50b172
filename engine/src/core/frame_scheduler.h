#pragma once

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "render/paint_record.h"
#include "ui/core/pipeline.h"

namespace ui {

// Runs a pipeline's frames: the one pending frame request, the components
// waiting for a rebuild, the animations that tick each frame, the
// end-of-frame and next-frame callbacks, and what the last frame drew, from
// which the next one learns which pixels change.
class FrameScheduler {
public:
    explicit FrameScheduler(Pipeline& pipeline) : _pipeline(pipeline) {}
    FrameScheduler(const FrameScheduler&) = delete;
    FrameScheduler& operator=(const FrameScheduler&) = delete;

    void schedule();
    bool scheduled() const { return _scheduled; }
    void scheduleBuild(Element* element);
    // Rebuilds what is dirty and lays the root out at `size`.
    void buildAndLayout(Size size);
    std::vector<PixelRect> prepare(Size size, float dpi, SurfacePixels surface);
    void paintArea(Canvas& canvas, PixelRect area);
    void finish();
    void presented();
    void repaintAll() { _repaintAll = true; }
    const std::vector<PixelRect>& lastAreas() const { return _lastAreas; }
    const std::vector<PixelMove>& lastMoves() const { return _lastMoves; }
    void addPostFrameCallback(std::function<void()> callback);
    void onNextFrame(std::function<void()> callback) { _nextFrame.push_back(std::move(callback)); }
    long count() const { return _count; }
    Size size() const { return _size; }
    void setBackground(Color color) { _background = color; }

    void addTicker(Ticker* ticker);
    void removeTicker(Ticker* ticker);
    void forget(Element* element);

private:
    void flushBuild();
    void runPostFrameCallbacks();

    Pipeline& _pipeline;
    // The default dark theme's background, for trees without a Theme.
    Color _background = Color::argb(0xFF121212);
    Size _size{};
    bool _scheduled = false;
    long _count = 0;
    std::vector<Element*> _dirty;
    bool _building = false;
    bool _layingOut = false;
    std::unordered_set<Element*> _unmountedDuringBuild;
    std::vector<std::function<void()>> _postFrame;
    std::vector<std::function<void()>> _nextFrame;
    std::vector<Ticker*> _tickers;
    // What the previous frame drew, and at which size and DPI.
    std::unique_ptr<PaintRecord> _record;
    Size _recordSize{};
    float _recordDpi = 0;
    bool _repaintAll = true;
    std::vector<PixelRect> _lastAreas;
    std::vector<PixelMove> _lastMoves;
};

}  // namespace ui
