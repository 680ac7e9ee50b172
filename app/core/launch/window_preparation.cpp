#include "core/launch/window_preparation.h"

#include <expected>
#include <string>
#include <utility>

#include "kavro/wizard_window.h"

namespace kavro {

namespace {

using desktop_space::DesktopPoint;
using desktop_space::DesktopSize;
using screen_info::ScreenInfo;
using window_control::WindowControl;

bool contains(const screen_info::Display& display, DesktopPoint point) {
    DesktopPoint origin = display.visiblePosition.value_or(DesktopPoint{0, 0});
    return point.x >= origin.x && point.x < origin.x + display.size.width && point.y >= origin.y &&
           point.y < origin.y + display.size.height;
}

// A failed step ends the chain quietly: the host still shows the window at
// its first frame.
template <class T>
bool failed(const std::expected<T, ui::ChannelError>& answer) {
    return !answer.has_value();
}

// Restores a maximised window to its normal size; false when a step failed.
ui::Task<bool> leaveMaximized(const WindowControl& windowControl) {
    auto maximized = co_await windowControl.isMaximized();
    if (failed(maximized)) co_return false;
    if (*maximized) {
        auto unmaximized = co_await windowControl.unmaximize();
        if (failed(unmaximized)) co_return false;
    }
    co_return true;
}

}  // namespace

DesktopPoint _centredPosition(DesktopSize windowSize, const screen_info::Display& primary,
                              const std::vector<screen_info::Display>& displays, DesktopPoint cursor) {
    const screen_info::Display* chosen = &primary;
    for (const auto& display : displays) {
        if (contains(display, cursor)) {
            chosen = &display;
            break;
        }
    }
    DesktopPoint origin = chosen->visiblePosition.value_or(DesktopPoint{0, 0});
    DesktopSize area = chosen->visibleSize.value_or(chosen->size);
    return {origin.x + area.width / 2 - windowSize.width / 2,
            origin.y + (area.height / 2 - windowSize.height / 2)};
}

// Each step's answer is taken into a variable before it is tested: GCC 12
// miscompiles co_await inside conditions and short-circuit operands.
ui::Task<void> _completeWindow(WindowControl windowControl) {
    auto resizable = co_await windowControl.setResizable(false);
    if (failed(resizable)) co_return;
    auto maximizable = co_await windowControl.setMaximizable(false);
    if (failed(maximizable)) co_return;
    // The window was prepared while hidden; its first showing, by the host,
    // can still apply the show command the program was started with (a
    // shortcut set to run maximised). Showing restores a minimised window;
    // a maximised one is restored here.
    const bool restored = co_await leaveMaximized(windowControl);
    if (!restored) co_return;
    auto shown = co_await windowControl.show();
    if (failed(shown)) co_return;
    auto focused = co_await windowControl.focus();
    (void)focused;
}

ui::Task<void> _prepareWindow(WindowControl windowControl, ScreenInfo screenInfo, ui::Task<void>* completion) {
    auto ready = co_await windowControl.waitUntilReadyToShow();
    if (failed(ready)) co_return;
    auto titleBar = co_await windowControl.setTitleBarStyle(window_control::TitleBarStyle::normal, true);
    if (failed(titleBar)) co_return;

    auto fullScreen = co_await windowControl.isFullScreen();
    if (failed(fullScreen)) co_return;
    if (*fullScreen) {
        auto left = co_await windowControl.setFullScreen(false);
        if (failed(left)) co_return;
    }

    const bool leftMaximized = co_await leaveMaximized(windowControl);
    if (!leftMaximized) co_return;

    auto minimized = co_await windowControl.isMinimized();
    if (failed(minimized)) co_return;
    if (*minimized) {
        auto restored = co_await windowControl.restore();
        if (failed(restored)) co_return;
    }

    auto sized = co_await windowControl.setSize(kWizardWindowWidth, kWizardWindowHeight);
    if (failed(sized)) co_return;

    // Centring uses the size as the window layer reports it back.
    auto bounds = co_await windowControl.getBounds();
    if (failed(bounds)) co_return;
    auto primary = co_await screenInfo.getPrimaryDisplay();
    if (failed(primary)) co_return;
    auto displays = co_await screenInfo.getAllDisplays();
    if (failed(displays)) co_return;
    auto cursor = co_await screenInfo.getCursorScreenPoint();
    if (failed(cursor)) co_return;
    auto position = _centredPosition({bounds->width, bounds->height}, *primary, *displays, *cursor);
    auto moved = co_await windowControl.setPosition(position.x, position.y);
    if (failed(moved)) co_return;

    const std::string title(kWizardWindowTitle);
    auto titled = co_await windowControl.setTitle(title);
    if (failed(titled)) co_return;

    auto finishing = _completeWindow(windowControl);
    if (completion) {
        *completion = std::move(finishing);
    } else {
        ui::spawn(std::move(finishing));
    }
}

ui::Task<void> _showWindowAndMount(std::function<void()> mount) {
    WindowControl windowControl;
    auto initialised = co_await windowControl.ensureInitialized();
    // Without the window-control facility the window keeps the host's size
    // and position; the host still shows it at the first frame.
    if (initialised.has_value() && *initialised) {
        // The window gets its size, place and title while still hidden,
        // before the shell is mounted: the host shows it at the first frame,
        // so it appears once, where it stays, with the first page drawn.
        // The completion steps, which end in showing and focusing it, go on
        // after the mount: each of their calls and answers passes through
        // the event loop, behind the first frame that the mount queues.
        // The screen-information client is a named local, not a temporary
        // in the co_await operand, which GCC 12 miscompiles.
        ScreenInfo screenInfo;
        ui::Task<void> completion;
        co_await _prepareWindow(windowControl, screenInfo, &completion);
        mount();
        if (completion.valid()) ui::spawn(std::move(completion));
        co_return;
    }

    mount();
}

}  // namespace kavro
