#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "ui/core/pipeline.h"
#include "ui/core/widget.h"
#include "ui/export.h"

namespace ui {

// The engine's view: a window that shows one widget tree, drawn with
// Direct2D at the window's DPI (all layout in logical pixels), with mouse,
// keyboard, clipboard and context menus routed to the tree.
//
// The window is created hidden, as a pop-up that can be turned into a child
// of the host's window (the host re-parents it and shows it). Frames are
// drawn when something changed, also while the window is still hidden, so
// the host can wait for the first frame before showing its window.
class UI_API View final : private PipelineHost {
public:
    // A view of `physicalWidth` × `physicalHeight` pixels; nullptr when the
    // window cannot be created.
    static std::unique_ptr<View> create(int physicalWidth, int physicalHeight);
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    HWND hwnd() const { return _hwnd; }
    float dpi() const;
    Pipeline& pipeline() { return *_pipeline; }

    // Mounts the application's root widget (replacing what was shown).
    void setRoot(const Widget& root);
    // Runs once right after the next frame has been drawn.
    void onNextFrame(std::function<void()> callback);
    // Draws a frame now, whether or not anything changed (nothing before a
    // root is mounted).
    void forceRedraw();
    // Reads the installed fonts again (after WM_FONTCHANGE) and lays all
    // text out anew.
    void reloadSystemFonts();
    // Builds everything again when Windows' high-contrast mode went on or
    // off or its colours changed since the tree was built (after
    // WM_SETTINGCHANGE and WM_SYSCOLORCHANGE).
    void systemColorsChanged();
    // Offers a message of the host's top-level window; returns a result when
    // the view handled it (a DPI change, activation).
    std::optional<LRESULT> handleTopLevelMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // The most recently created view that still exists, for the
    // application's entry to mount its root into.
    static View* current();

    struct Impl;

private:
    View() = default;
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // PipelineHost
    void requestFrame() override;
    std::optional<int> showContextMenu(Point position, const std::vector<MenuItem>& items) override;
    void setCursor(CursorKind cursor) override;

    void drawFrame();
    Point toLogical(LPARAM lParam) const;
    void pointerButton(MouseButton button, bool down, LPARAM lParam);
    void syncLeaveTracking();

    HWND _hwnd = nullptr;
    // Shared only so that queued work can tell whether the view still lives.
    std::shared_ptr<Impl> _impl;
    std::unique_ptr<Pipeline> _pipeline;
};

// Mounts `root` in the current view. Returns false when there is none.
UI_API bool runApp(const Widget& root);

}  // namespace ui
