// Frame times of the widget engine, off-screen: a lazy list of 1,000,000
// two-colour rows against one of 10 rows (and one of 100, which fills the
// view as the long list does), and the full-window sample composition, at
// 96 and 144 DPI. Not a test: it prints figures.
//
// Three figures per case (medians over 40 frames): "build+layout" is the
// engine's own work (rebuilding what changed, laying out), "paint" issuing
// the drawing to Direct2D, "frame" the whole frame including the render
// target's flush (under Wine, Direct2D rasterises in software, much of it
// there).

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/sample_composition.h"
#include "ui/core/pipeline.h"
#include "ui/render/surface.h"
#include "ui/testing/widget_tester.h"

namespace {

using namespace ui;
using Clock = std::chrono::steady_clock;

struct Figures {
    double layoutMs;
    double paintMs;
    double frameMs;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Widget rows(std::size_t count, ScrollController* controller) {
    return test_theme::themed(ListView{.itemCount = count,
                                       .itemBuilder = [](std::size_t i) -> Widget {
                                           return SizedBox{.height = 20,
                                                           .child = DecoratedBox{.color = Color::rgb(i % 2 ? 0x1B2B4B : 0x24385E),
                                                                                 .padding = EdgeInsets::symmetric(8, 2),
                                                                                 .child = Text{"row " + std::to_string(i)}}};
                                       },
                                       .controller = controller});
}

// Draws `frames` frames; before each, `change` moves something.
template <class Change>
Figures measure(testing::WidgetTester& t, int frames, Change change) {
    std::vector<double> layout, paint, whole;
    auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    for (int i = 0; i < frames + 5; ++i) {
        auto start = Clock::now();
        change(i);
        t.pipeline().scheduleFrame();
        // The frame below finds nothing left to build or lay out.
        t.pipeline().buildAndLayout({760, 540});
        auto laidOut = Clock::now();
        Canvas& canvas = t.surface().beginFrame();
        t.pipeline().drawFrame(canvas, {760, 540});
        auto drawn = Clock::now();
        t.surface().endFrame();
        auto done = Clock::now();
        if (i < 5) continue;  // warm-up: caches, first text layouts
        layout.push_back(ms(start, laidOut));
        paint.push_back(ms(laidOut, drawn));
        whole.push_back(ms(start, done));
    }
    return {median(layout), median(paint), median(whole)};
}

void report(const char* name, float dpi, Figures f) {
    std::printf("%-34s %4.0f DPI   build+layout %8.3f ms   paint %8.3f ms   frame %8.3f ms\n", name, dpi,
                f.layoutMs, f.paintMs, f.frameMs);
}

}  // namespace

int main() {
    constexpr int kFrames = 40;
    sample::installSampleAssets();
    for (float dpi : {96.0f, 144.0f}) {
        double shortScroll = 0, longScroll = 0, longStill = 0;
        for (std::size_t count : {std::size_t(10), std::size_t(100), std::size_t(1'000'000)}) {
            ScrollController controller;
            testing::WidgetTester t({.dpi = dpi});
            t.mount(rows(count, &controller));
            // Scroll by 37 pixels a frame (wrapping within the first rows of
            // the short list), so rows are built and dropped every frame.
            Figures scrolling = measure(t, kFrames, [&](int i) {
                double max = controller.maxScrollExtent();
                controller.jumpTo(max > 0 ? std::fmod(37.0 * i, max) : 0);
            });
            Figures still = measure(t, kFrames, [](int) {});
            std::string what = std::to_string(count) + " rows, scrolling";
            report(what.c_str(), dpi, scrolling);
            what = std::to_string(count) + " rows, repaint";
            report(what.c_str(), dpi, still);
            if (count == 10) shortScroll = scrolling.frameMs;
            if (count == 1'000'000) {
                longScroll = scrolling.frameMs;
                longStill = still.frameMs;
            }
        }
        // These frames repaint the whole window (Pipeline::drawFrame), so a
        // frame whose only change is the list costs what a repaint of the
        // unchanged window costs; bench/page_frame_bench.cpp times frames
        // that repaint only what changed, as the window draws them.
        std::printf("%4.0f DPI: scrolling frame, 1,000,000 rows / 10 rows: %.2f x  [target <= 1.1 x]\n", dpi,
                    longScroll / shortScroll);
        std::printf("%4.0f DPI: list-only change / unchanged repaint, 1,000,000 rows: %.2f x\n", dpi,
                    longScroll / longStill);
        testing::WidgetTester t({.dpi = dpi});
        t.mount(sample::composition());
        Figures full = measure(t, kFrames, [&](int) {
            // Rebuild the whole composition each frame, as a page does when
            // the state it watches changes.
            t.pipeline().setRoot(sample::composition());
        });
        report("full-window composition, rebuilt", dpi, full);
    }
    return 0;
}
