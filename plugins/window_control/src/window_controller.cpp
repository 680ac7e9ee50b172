#include "window_controller.h"

#include <climits>
#include <cmath>

#include "desktop_space/desktop_space.h"
#include "ui/embedding.h"
#include "ui/io/text.h"
#include "window_control/plugin.h"
#include "window_control/protocol.h"

namespace window_control {

namespace {

namespace p = protocol;

// The monitor that the window is on, at the window's own DPI.
desktop_space::Monitor windowMonitor(HWND window) {
    desktop_space::Monitor monitor = desktop_space::describe(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
    monitor.dpi = ui::windowDpi(window);
    return monitor;
}

std::optional<double> number(const ui::Value& arguments, const char* key) {
    auto value = arguments.find(key);
    double storage = 0;
    auto n = value ? value->asNumber(storage) : nullptr;
    if (!n || !std::isfinite(*n)) return std::nullopt;
    return *n;
}

std::optional<bool> flag(const ui::Value& arguments, const char* key) {
    auto value = arguments.find(key);
    if (auto b = value ? value->asBool() : nullptr) return *b;
    return std::nullopt;
}

bool isFocusedWindow(HWND window) {
    if (GetForegroundWindow() != window) return false;
    HWND focus = GetFocus();
    return focus == window || (focus && IsChild(window, focus));
}

}  // namespace

WindowController::WindowController(ui::PluginRegistrar& registrar)
    : registrar_(registrar), channel_(p::kChannel, &registrar.messenger()) {
    channel_.setMethodHandler([this](const ui::MethodCall& call, ui::MethodResult result) { _handle(call, result); });
    hook_ = registrar_.addTopLevelMessageHook(
        [this](HWND window, UINT message, WPARAM wparam, LPARAM lparam) { return _hook(window, message, wparam, lparam); });
}

WindowController::~WindowController() {
    channel_.setMethodHandler({});
    registrar_.removeTopLevelMessageHook(hook_);
    // The host has taken the property already when the window is being
    // destroyed; it is only still there when the engine stops first.
    if (closeCodeWindow_ && IsWindow(closeCodeWindow_)) RemovePropW(closeCodeWindow_, kCloseExitCodeProperty);
}

std::optional<LRESULT> WindowController::_hook(HWND window, UINT message, WPARAM wparam, LPARAM) {
    taskbar_.onMessage(window, message);
    // Without the maximise box Windows still maximises on some paths (the
    // system menu of an older style, a keyboard shortcut, a double-click on
    // the caption); a window that must not be maximised refuses them all.
    if (message == WM_SYSCOMMAND && !maximizable_ && (wparam & 0xFFF0) == SC_MAXIMIZE) return 0;
    // The title bar's button, Alt+F4 and the taskbar all end in WM_CLOSE;
    // while the window must not close, it is answered without closing.
    if (message == WM_CLOSE && !closable_) return 0;
    return std::nullopt;
}

void WindowController::_setStyleBits(HWND window, LONG_PTR bits, bool on) {
    LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    LONG_PTR changed = on ? (style | bits) : (style & ~bits);
    if (changed == style) return;
    SetWindowLongPtrW(window, GWL_STYLE, changed);
    // The frame is recomputed for the new style; the outer rectangle stays.
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void WindowController::_setFullScreen(HWND window, bool value) {
    if (value == fullScreen_) return;
    if (value) {
        savedStyle_ = GetWindowLongPtrW(window, GWL_STYLE);
        GetWindowPlacement(window, &savedPlacement_);
        MONITORINFO monitor{sizeof(MONITORINFO)};
        GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
        SetWindowLongPtrW(window, GWL_STYLE, savedStyle_ & ~WS_OVERLAPPEDWINDOW);
        const RECT& r = monitor.rcMonitor;
        SetWindowPos(window, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    } else {
        SetWindowLongPtrW(window, GWL_STYLE, savedStyle_);
        SetWindowPlacement(window, &savedPlacement_);
        SetWindowPos(window, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
    fullScreen_ = value;
}

void WindowController::_setBounds(HWND window, std::optional<double> x, std::optional<double> y,
                                  std::optional<double> width, std::optional<double> height) {
    RECT r{};
    GetWindowRect(window, &r);
    desktop_space::Monitor current = windowMonitor(window);
    desktop_space::Point origin = desktop_space::toLogical(current, POINT{r.left, r.top});
    double scale = desktop_space::scaleOf(current);
    desktop_space::Rect wanted{x.value_or(origin.x), y.value_or(origin.y), width.value_or((r.right - r.left) / scale),
                               height.value_or((r.bottom - r.top) / scale)};
    bool moves = x || y;
    // A window that only changes its size stays on its monitor; one that
    // moves goes to the monitor that holds the centre of where it goes, and
    // takes that monitor's scale.
    auto monitors = moves ? desktop_space::systemMonitors() : std::vector<desktop_space::Monitor>{current};
    auto placement = desktop_space::place(monitors, wanted);
    if (!placement.monitor) return;
    const RECT& target = placement.physical;
    bool rescaled = placement.monitor->dpi != ui::windowDpi(window);
    if (moves && rescaled) {
        // Moved onto a monitor of another DPI, the window is rescaled by the
        // system (WM_DPICHANGED, which the host applies). It goes there
        // first, so that the final rectangle below is not scaled twice.
        SetWindowPos(window, nullptr, target.left, target.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (!moves) flags |= SWP_NOMOVE;
    if (!width && !height && !rescaled) flags |= SWP_NOSIZE;
    SetWindowPos(window, nullptr, target.left, target.top, target.right - target.left, target.bottom - target.top,
                 flags);
}

void WindowController::_show(HWND window) {
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    ShowWindow(window, SW_SHOW);
    // SW_SHOW activates a hidden window but leaves a visible, inactive one
    // as it is; "shown" here always means shown and active.
    SetForegroundWindow(window);
}

void WindowController::_focus(HWND window) {
    SetForegroundWindow(window);
    // The keyboard focus belongs in the view, where the application's
    // widgets take keys; the top-level window only passes it on.
    HWND view = registrar_.viewWindow();
    SetFocus(view && IsChild(window, view) ? view : window);
}

void WindowController::_setCloseExitCode(HWND window, int code) {
    if (closeCodeWindow_ && closeCodeWindow_ != window && IsWindow(closeCodeWindow_)) {
        RemovePropW(closeCodeWindow_, kCloseExitCodeProperty);
    }
    SetPropW(window, kCloseExitCodeProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(code)));
    closeCodeWindow_ = window;
}

void WindowController::_setClosable(HWND window, bool value) {
    closable_ = value;
    // The greyed close button and menu entry tell the user why nothing
    // happens; WM_CLOSE is refused all the same (see _hook).
    if (HMENU menu = GetSystemMenu(window, FALSE)) {
        EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (value ? MF_ENABLED : MF_GRAYED));
    }
}

void WindowController::_handle(const ui::MethodCall& call, ui::MethodResult& result) {
    const std::string& m = call.method;
    const ui::Value& args = call.arguments;
    HWND window = registrar_.topLevelWindow();

    if (m == p::kEnsureInitialized) return result.success(window != nullptr);
    if (!window) return result.error(p::kNoWindow, "The plug-in serves no window yet.");

    auto badArguments = [&] { result.error(ui::ChannelError::badArguments, "Bad arguments for " + m + "."); };

    if (m == p::kWaitUntilReadyToShow) return result.success();
    if (m == p::kSetTitleBarStyle) {
        auto style = args.find("style");
        auto text = style ? style->asString() : nullptr;
        if (!text || (*text != "normal" && *text != "hidden")) return badArguments();
        bool buttons = flag(args, "windowButtonVisibility").value_or(true);
        _setStyleBits(window, WS_CAPTION, *text == "normal");
        _setStyleBits(window, WS_SYSMENU, *text == "normal" && buttons);
        return result.success();
    }
    if (m == p::kIsFullScreen) return result.success(fullScreen_);
    if (m == p::kSetFullScreen) {
        auto value = flag(args, "value");
        if (!value) return badArguments();
        _setFullScreen(window, *value);
        return result.success();
    }
    if (m == p::kIsMaximized) return result.success(IsZoomed(window) != FALSE);
    if (m == p::kMaximize) {
        ShowWindow(window, SW_MAXIMIZE);
        return result.success();
    }
    if (m == p::kUnmaximize) {
        if (IsZoomed(window)) ShowWindow(window, SW_RESTORE);
        return result.success();
    }
    if (m == p::kIsMinimized) return result.success(IsIconic(window) != FALSE);
    if (m == p::kMinimize) {
        ShowWindow(window, SW_MINIMIZE);
        return result.success();
    }
    if (m == p::kRestore) {
        ShowWindow(window, SW_RESTORE);
        return result.success();
    }
    if (m == p::kGetBounds) {
        RECT r{};
        GetWindowRect(window, &r);
        desktop_space::Monitor monitor = windowMonitor(window);
        desktop_space::Point origin = desktop_space::toLogical(monitor, POINT{r.left, r.top});
        double scale = desktop_space::scaleOf(monitor);
        return result.success(ui::Value::Map{{"x", origin.x},
                                             {"y", origin.y},
                                             {"width", (r.right - r.left) / scale},
                                             {"height", (r.bottom - r.top) / scale}});
    }
    if (m == p::kSetBounds) {
        if (!args.isMap()) return badArguments();
        auto x = number(args, "x"), y = number(args, "y");
        auto width = number(args, "width"), height = number(args, "height");
        if ((width && *width < 0) || (height && *height < 0)) return badArguments();
        _setBounds(window, x, y, width, height);
        return result.success();
    }
    if (m == p::kSetTitle) {
        auto title = args.find("title");
        auto text = title ? title->asString() : nullptr;
        if (!text) return badArguments();
        SetWindowTextW(window, ui::toWide(*text).c_str());
        return result.success();
    }
    if (m == p::kGetTitle) {
        std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
        title.resize(static_cast<std::size_t>(GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
        return result.success(ui::fromWide(title));
    }
    if (m == p::kIsResizable) return result.success((GetWindowLongPtrW(window, GWL_STYLE) & WS_THICKFRAME) != 0);
    if (m == p::kSetResizable) {
        auto value = flag(args, "value");
        if (!value) return badArguments();
        _setStyleBits(window, WS_THICKFRAME, *value);
        return result.success();
    }
    if (m == p::kIsMaximizable) return result.success(maximizable_);
    if (m == p::kSetMaximizable) {
        auto value = flag(args, "value");
        if (!value) return badArguments();
        maximizable_ = *value;
        _setStyleBits(window, WS_MAXIMIZEBOX, *value);
        return result.success();
    }
    if (m == p::kShow) {
        _show(window);
        return result.success();
    }
    if (m == p::kIsVisible) return result.success(IsWindowVisible(window) != FALSE);
    if (m == p::kFocus) {
        _focus(window);
        return result.success();
    }
    if (m == p::kIsFocused) return result.success(isFocusedWindow(window));
    if (m == p::kSetCloseExitCode) {
        auto code = args.find("code");
        auto value = code ? code->asInt() : nullptr;
        if (!value || *value < INT_MIN || *value > INT_MAX) return badArguments();
        _setCloseExitCode(window, static_cast<int>(*value));
        return result.success();
    }
    if (m == p::kSetClosable) {
        auto value = flag(args, "value");
        if (!value) return badArguments();
        _setClosable(window, *value);
        return result.success();
    }
    if (m == p::kSetTaskbarProgress) {
        auto state = args.find("state");
        auto name = state ? state->asString() : nullptr;
        if (!name) return badArguments();
        if (*name == "none") {
            taskbar_.show(TaskbarProgress::State::none, 0);
            return result.success();
        }
        if (*name != "normal" && *name != "error") return badArguments();
        auto value = number(args, "value");
        if (!value || *value < 0 || *value > 1) return badArguments();
        taskbar_.show(*name == "normal" ? TaskbarProgress::State::normal : TaskbarProgress::State::error, *value);
        return result.success();
    }
    result.notImplemented();
}

}  // namespace window_control
