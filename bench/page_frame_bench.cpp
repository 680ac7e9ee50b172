// Frame costs of the real progress page, drawn off-screen the way the window
// draws: a frame repaints only the areas whose drawing changed, and a log
// that scrolls moves the rows it already shows.
//
//   page_frame_bench.exe [FRAMES]
//
// At 96 and 144 DPI, with a log of 10 lines and one of 1,000,000 lines, it
// times frames that change only the log (a line added; the view jumps to
// it), only the status text, only the progress bar, and frames that change
// nothing visible (a frame asked for while the state stays the same). It
// also times a repaint of the whole window (what every frame cost when
// frames repainted everything) and a Direct2D frame that draws nothing (the
// graphics system's floor under any frame that repaints). The kinds of
// frame are interleaved, FRAMES of each (default 40), and reported as
// medians; the log-line frame is split into the engine's work and the
// drawing. With PAGE_FRAME_BENCH_AREAS set it prints the pixels each frame
// moved and the areas it repainted.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../app/tests/scripted_installer.h"
#include "app.h"
#include "core/router/app_router.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "ui/async/event_loop.h"
#include "ui/core/provider_scope.h"
#include "ui/render/surface.h"
#include "ui/testing/widget_tester.h"

namespace {

using namespace kavro;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

InstallState runningState(std::size_t lines) {
    InstallLog log;
    for (std::size_t i = 0; i < lines; ++i) {
        log = log.append(InstallLogLine::parse((i % 3 ? "[INFO] step " : "[OK] step ") + std::to_string(i)));
    }
    return {.phase = InstallPhase::running,
            .log = std::move(log),
            .progress = 0.3,
            .statusText = "Configuring Kavro Proxy and starting the service…"};
}

struct Page {
    InstallState state;
    std::shared_ptr<testing::ScriptedInstaller> installer;
    ui::ProviderContainer container;
    ui::Router router{appRoutes()};
    ui::testing::WidgetTester tester;

    Page(float dpi, std::size_t lines)
        : state(runningState(lines)),
          installer(std::make_shared<testing::ScriptedInstaller>(state)),
          container(std::vector<ui::Override>{installerProvider.overrideWith([i = installer] { return i; })}),
          tester({.dpi = dpi}) {
        tester.mount(ui::ProviderScope{.container = &container, .child = KavroInstallerApp{.router = &router}});
        tester.pumpAndSettle();
        router.go(kProgressPath);
        tester.pumpAndSettle();
    }

    // Makes a change and draws the frames it asks for (a log view jumps to
    // a new line in the frame after the one that shows it), as the window
    // does: only the changed areas are painted, after moving the pixels of
    // a log that scrolled. Adds the time spent in the
    // engine (ticking, building, laying out, recording and comparing the
    // drawing) to `engineMs`, and returns the whole time.
    double frameMs(const std::function<void()>& change, double* engineMs = nullptr) {
        auto start = Clock::now();
        change();
        tester.pipeline().scheduleFrame();
        double engine = 0;
        for (int i = 0; i < 4 && tester.pipeline().frameScheduled(); ++i) {
            ui::EventLoop::instance().drainPosted();
            auto before = Clock::now();
            std::vector<ui::PixelRect> areas =
                tester.pipeline().prepareFrame({760, 540}, tester.dpi(), ui::SurfacePixels::keptAndMovable);
            const std::vector<ui::PixelMove>& moves = tester.pipeline().lastFrameMoves();
            engine += std::chrono::duration<double, std::milli>(Clock::now() - before).count();
            if (!areas.empty() || !moves.empty()) {
                ui::Canvas& canvas = tester.surface().beginFrame(moves);
                for (ui::PixelRect area : areas) tester.pipeline().paintArea(canvas, area);
                tester.surface().endFrame();
            }
            tester.pipeline().finishFrame();
            tester.pipeline().framePresented();
            if (std::getenv("PAGE_FRAME_BENCH_AREAS")) {
                for (const ui::PixelMove& m : moves) {
                    std::printf(" move [%d,%d %dx%d] by %d", m.to.left, m.to.top, m.to.width(), m.to.height(), m.dy);
                }
                for (ui::PixelRect r : areas) std::printf(" [%d,%d %dx%d]", r.left, r.top, r.width(), r.height());
                std::printf(" |");
            }
        }
        if (std::getenv("PAGE_FRAME_BENCH_AREAS")) std::printf("\n");
        if (engineMs) *engineMs = engine;
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    int frames = argc > 1 ? std::max(5, std::atoi(argv[1])) : 40;
    testing::useDistributionAssets();
    {
        // The process's first off-screen frames are slow under Wine (its
        // graphics stack warms up); they belong to no case.
        Page warmUp(96, 10);
        for (int i = 0; i < 5; ++i) warmUp.frameMs([&] { warmUp.tester.pipeline().repaintAll(); });
    }
    std::printf("%-10s %-8s %10s %10s %10s %10s %10s %10s\n", "log", "DPI", "log line", "status", "progress",
                "nothing", "whole", "empty D2D");
    double perDpi[2][2] = {};  // [dpi][short/long]: the log-line frame
    int d = 0;
    for (float dpi : {96.0f, 144.0f}) {
        int l = 0;
        for (std::size_t lines : {std::size_t(10), std::size_t(1'000'000)}) {
            Page page(dpi, lines);
            std::vector<double> logLine, logEngine, status, progress, nothing, whole, empty;
            int counter = 0;
            for (int i = 0; i < frames + 3; ++i) {
                double engine = 0;
                double a = page.frameMs([&] {
                    page.state = page.state.copyWith(page.state.statusText,
                                                     {.log = page.state.log.append(InstallLogLine::parse(
                                                          "[INFO] new line " + std::to_string(counter++)))});
                    page.installer->publish(page.state);
                }, &engine);
                double b = page.frameMs([&] {
                    page.state = page.state.copyWith("Step " + std::to_string(counter++) + " of the installation…");
                    page.installer->publish(page.state);
                });
                double c = page.frameMs([&] {
                    page.state = page.state.copyWith(page.state.statusText,
                                                     {.progress = 0.3 + 0.6 * double(i % 50) / 50});
                    page.installer->publish(page.state);
                });
                double e = page.frameMs([] {});
                double f = page.frameMs([&] { page.tester.pipeline().repaintAll(); });
                // What a frame costs the graphics system that draws nothing
                // at all: the floor under any frame that repaints.
                auto emptyStart = Clock::now();
                page.tester.surface().beginFrame();
                page.tester.surface().endFrame();
                double g = std::chrono::duration<double, std::milli>(Clock::now() - emptyStart).count();
                if (i < 3) continue;  // warm-up: caches, first text layouts
                logLine.push_back(a);
                logEngine.push_back(engine);
                status.push_back(b);
                progress.push_back(c);
                nothing.push_back(e);
                whole.push_back(f);
                empty.push_back(g);
            }
            std::printf("%-10zu %-8.0f %8.2fms %8.2fms %8.2fms %8.2fms %8.2fms %8.2fms\n", lines, dpi,
                        median(logLine), median(status), median(progress), median(nothing), median(whole),
                        median(empty));
            perDpi[d][l] = median(logLine);
            std::printf("   log-line frame: %.2f ms in the engine (build, layout, record, compare), %.2f ms drawing"
                        " and presenting (Direct2D)\n",
                        median(logEngine), median(logLine) - median(logEngine));
            double worst = std::max({median(logLine), median(status), median(progress)});
            std::printf("   %.0f DPI, %zu lines: worst change-only frame / unchanged frame: %.2f x  [target <= 1.5 x]"
                        "   log-line frame / whole repaint: %.2f x\n",
                        dpi, lines, worst / std::max(1e-6, median(nothing)), median(logLine) / median(whole));
            ++l;
        }
        std::printf("   %.0f DPI: log-line frame, 1,000,000 lines / 10 lines: %.2f x  [target <= 1.1 x]\n", dpi,
                    perDpi[d][1] / perDpi[d][0]);
        ++d;
    }
    return 0;
}
