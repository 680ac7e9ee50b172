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
    explicit FrameScheduler(Pipeline& pipeline) : pipeline_(pipeline) {}
    FrameScheduler(const FrameScheduler&) = delete;
    FrameScheduler& operator=(const FrameScheduler&) = delete;

    void schedule();
    bool scheduled() const { return scheduled_; }
    void scheduleBuild(Element* element);
    // Rebuilds what is dirty and lays the root out at `size`.
    void buildAndLayout(Size size);
    std::vector<PixelRect> prepare(Size size, float dpi, SurfacePixels surface);
    void paintArea(Canvas& canvas, PixelRect area);
    void finish();
    void presented();
    void repaintAll() { repaintAll_ = true; }
    const std::vector<PixelRect>& lastAreas() const { return lastAreas_; }
    const std::vector<PixelMove>& lastMoves() const { return lastMoves_; }
    void addPostFrameCallback(std::function<void()> callback);
    void onNextFrame(std::function<void()> callback) { nextFrame_.push_back(std::move(callback)); }
    long count() const { return count_; }
    Size size() const { return size_; }
    void setBackground(Color color) { background_ = color; }

    void addTicker(Ticker* ticker);
    void removeTicker(Ticker* ticker);
    void forget(Element* element);

private:
    void flushBuild();
    void runPostFrameCallbacks();

    Pipeline& pipeline_;
    // The default dark theme's background, for trees without a Theme.
    Color background_ = Color::argb(0xFF121212);
    Size size_{};
    bool scheduled_ = false;
    long count_ = 0;
    std::vector<Element*> dirty_;
    bool building_ = false;
    bool layingOut_ = false;
    std::unordered_set<Element*> unmountedDuringBuild_;
    std::vector<std::function<void()>> postFrame_;
    std::vector<std::function<void()>> nextFrame_;
    std::vector<Ticker*> tickers_;
    // What the previous frame drew, and at which size and DPI.
    std::unique_ptr<PaintRecord> record_;
    Size recordSize_{};
    float recordDpi_ = 0;
    bool repaintAll_ = true;
    std::vector<PixelRect> lastAreas_;
    std::vector<PixelMove> lastMoves_;
};

}  // namespace ui
