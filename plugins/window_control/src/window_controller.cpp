#include "window_controller.h"

#include <cmath>
#include <string>

#include "desktop_space/desktop_space.h"
#include "ui/embedding.h"
#include "ui/text/utf8.h"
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

// The window's outer rectangle in desktop space, scaled by `monitor`, the
// one it is on.
desktop_space::DesktopRect logicalWindowRect(HWND window, const desktop_space::Monitor& monitor) {
    RECT r{};
    GetWindowRect(window, &r);
    const desktop_space::DesktopPoint origin = desktop_space::toLogical(monitor, POINT{r.left, r.top});
    const double scale = desktop_space::scaleOf(monitor);
    return {origin.x, origin.y, (r.right - r.left) / scale, (r.bottom - r.top) / scale};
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
    : _registrar(registrar), _channel(p::kChannel, &registrar.messenger()) {
    _channel.setMethodHandler([this](const ui::MethodCall& call, ui::MethodResult result) { _handle(call, result); });
    _messageHook = _registrar.addTopLevelMessageHook(
        [this](HWND window, UINT message, WPARAM wparam, LPARAM lparam) { return _hook(window, message, wparam, lparam); });
}

WindowController::~WindowController() {
    _channel.setMethodHandler({});
    _registrar.removeTopLevelMessageHook(_messageHook);
}

std::optional<LRESULT> WindowController::_hook(HWND window, UINT message, WPARAM wparam, LPARAM) {
    _taskbar.onMessage(window, message);
    // Without the maximise box Windows still maximises on some paths (the
    // system menu of an older style, a keyboard shortcut, a double-click on
    // the caption); a window that must not be maximised refuses them all.
    if (message == WM_SYSCOMMAND && !_maximizable && (wparam & 0xFFF0) == SC_MAXIMIZE) return 0;
    // The title bar's button, Alt+F4, the taskbar and the system menu all
    // end in WM_CLOSE.
    if (message == WM_CLOSE) return _closeAsked();
    return std::nullopt;
}

std::optional<LRESULT> WindowController::_closeAsked() {
    // While the window must not close, the close is answered without closing.
    if (!_closable) return 0;
    // Without an application that decides, the window closes as any
    // window does: the default handling destroys it.
    if (!_registrar.messenger().hasHandler(p::kApplicationChannel)) return std::nullopt;
    // A close while the last one is still being decided (a second click on
    // the close button, Alt+F4 held down) is that same close: the
    // application decides once.
    if (*_closeQuestionOpen) return 0;
    *_closeQuestionOpen = true;
    // The application hears of it from the event loop, after this message
    // has been answered: its decision never runs inside the window
    // procedure.
    ui::spawn(_askApplication(ui::MethodChannel(p::kApplicationChannel, &_registrar.messenger()), _closeQuestionOpen));
    return 0;
}

ui::Task<void> WindowController::_askApplication(ui::MethodChannel channel, std::weak_ptr<bool> open) {
    // Whatever the answer, the application has decided (a refusal leaves
    // the window; an agreement has ended the process, unless a test stands
    // in for the exit) or can no longer decide; the next close asks anew.
    auto answer = co_await channel.invoke(p::kCloseRequested);
    (void)answer;
    if (auto mark = open.lock()) *mark = false;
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
    if (value == _fullScreen) return;
    if (value) {
        _savedStyle = GetWindowLongPtrW(window, GWL_STYLE);
        GetWindowPlacement(window, &_savedPlacement);
        MONITORINFO monitor{sizeof(MONITORINFO)};
        GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
        SetWindowLongPtrW(window, GWL_STYLE, _savedStyle & ~WS_OVERLAPPEDWINDOW);
        const RECT& r = monitor.rcMonitor;
        SetWindowPos(window, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    } else {
        SetWindowLongPtrW(window, GWL_STYLE, _savedStyle);
        SetWindowPlacement(window, &_savedPlacement);
        SetWindowPos(window, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
    _fullScreen = value;
}

void WindowController::_setBounds(HWND window, std::optional<double> x, std::optional<double> y,
                                  std::optional<double> width, std::optional<double> height) {
    desktop_space::Monitor current = windowMonitor(window);
    const desktop_space::DesktopRect now = logicalWindowRect(window, current);
    desktop_space::DesktopRect wanted{x.value_or(now.x), y.value_or(now.y), width.value_or(now.width),
                                      height.value_or(now.height)};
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
    HWND view = _registrar.viewWindow();
    SetFocus(view && IsChild(window, view) ? view : window);
}

void WindowController::_setClosable(HWND window, bool value) {
    _closable = value;
    // The greyed close button and menu entry tell the user why nothing
    // happens; WM_CLOSE is refused all the same (see _hook).
    if (HMENU menu = GetSystemMenu(window, FALSE)) {
        EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (value ? MF_ENABLED : MF_GRAYED));
    }
}

// One call as its handler sees it.
struct WindowController::Request {
    HWND window;
    const ui::Value& args;
    const std::string& method;
    ui::MethodResult& result;

    void badArguments() const { result.error(ui::ChannelError::badArguments, "Bad arguments for " + method + "."); }

    // An action that shows the window as `command` says and answers null.
    void showAs(int command) const {
        ShowWindow(window, command);
        result.success();
    }

    // A setter of {value: bool}: gives the value to `apply` and answers
    // null, or refuses the call without one.
    template <class Apply>
    void withFlag(Apply apply) const {
        auto value = flag(args, "value");
        if (!value) return badArguments();
        apply(*value);
        result.success();
    }
};

const std::unordered_map<std::string_view, WindowController::Handler>& WindowController::_handlers() {
    using Self = WindowController;
    static const std::unordered_map<std::string_view, Handler> handlers{
        {p::kWaitUntilReadyToShow, [](Self&, const Request& r) { r.result.success(); }},
        {p::kSetTitleBarStyle,
         [](Self& self, const Request& r) {
             auto style = r.args.find("style");
             auto text = style ? style->asString() : nullptr;
             if (!text || (*text != "normal" && *text != "hidden")) return r.badArguments();
             bool buttons = flag(r.args, "windowButtonVisibility").value_or(true);
             self._setStyleBits(r.window, WS_CAPTION, *text == "normal");
             self._setStyleBits(r.window, WS_SYSMENU, *text == "normal" && buttons);
             r.result.success();
         }},
        {p::kIsFullScreen, [](Self& self, const Request& r) { r.result.success(self._fullScreen); }},
        {p::kSetFullScreen,
         [](Self& self, const Request& r) { r.withFlag([&](bool value) { self._setFullScreen(r.window, value); }); }},
        {p::kIsMaximized, [](Self&, const Request& r) { r.result.success(IsZoomed(r.window) != FALSE); }},
        {p::kMaximize, [](Self&, const Request& r) { r.showAs(SW_MAXIMIZE); }},
        {p::kUnmaximize,
         [](Self&, const Request& r) {
             if (IsZoomed(r.window)) ShowWindow(r.window, SW_RESTORE);
             r.result.success();
         }},
        {p::kIsMinimized, [](Self&, const Request& r) { r.result.success(IsIconic(r.window) != FALSE); }},
        {p::kMinimize, [](Self&, const Request& r) { r.showAs(SW_MINIMIZE); }},
        {p::kRestore, [](Self&, const Request& r) { r.showAs(SW_RESTORE); }},
        {p::kGetBounds,
         [](Self&, const Request& r) {
             const desktop_space::DesktopRect bounds = logicalWindowRect(r.window, windowMonitor(r.window));
             r.result.success(ui::Value::Map{
                 {"x", bounds.x}, {"y", bounds.y}, {"width", bounds.width}, {"height", bounds.height}});
         }},
        {p::kSetBounds,
         [](Self& self, const Request& r) {
             if (!r.args.isMap()) return r.badArguments();
             auto x = number(r.args, "x"), y = number(r.args, "y");
             auto width = number(r.args, "width"), height = number(r.args, "height");
             if ((width && *width < 0) || (height && *height < 0)) return r.badArguments();
             self._setBounds(r.window, x, y, width, height);
             r.result.success();
         }},
        {p::kSetTitle,
         [](Self&, const Request& r) {
             auto title = r.args.find("title");
             auto text = title ? title->asString() : nullptr;
             if (!text) return r.badArguments();
             SetWindowTextW(r.window, ui::toWide(*text).c_str());
             r.result.success();
         }},
        {p::kGetTitle,
         [](Self&, const Request& r) {
             std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(r.window)) + 1, L'\0');
             title.resize(
                 static_cast<std::size_t>(GetWindowTextW(r.window, title.data(), static_cast<int>(title.size()))));
             r.result.success(ui::fromWide(title));
         }},
        {p::kIsResizable,
         [](Self&, const Request& r) {
             r.result.success((GetWindowLongPtrW(r.window, GWL_STYLE) & WS_THICKFRAME) != 0);
         }},
        {p::kSetResizable,
         [](Self& self, const Request& r) {
             r.withFlag([&](bool value) { self._setStyleBits(r.window, WS_THICKFRAME, value); });
         }},
        {p::kIsMaximizable, [](Self& self, const Request& r) { r.result.success(self._maximizable); }},
        {p::kSetMaximizable,
         [](Self& self, const Request& r) {
             r.withFlag([&](bool value) {
                 self._maximizable = value;
                 self._setStyleBits(r.window, WS_MAXIMIZEBOX, value);
             });
         }},
        {p::kShow,
         [](Self& self, const Request& r) {
             self._show(r.window);
             r.result.success();
         }},
        {p::kIsVisible, [](Self&, const Request& r) { r.result.success(IsWindowVisible(r.window) != FALSE); }},
        {p::kFocus,
         [](Self& self, const Request& r) {
             self._focus(r.window);
             r.result.success();
         }},
        {p::kIsFocused, [](Self&, const Request& r) { r.result.success(isFocusedWindow(r.window)); }},
        {p::kSetClosable,
         [](Self& self, const Request& r) { r.withFlag([&](bool value) { self._setClosable(r.window, value); }); }},
        {p::kSetTaskbarProgress,
         [](Self& self, const Request& r) {
             auto state = r.args.find("state");
             auto name = state ? state->asString() : nullptr;
             if (!name) return r.badArguments();
             if (*name == "none") {
                 self._taskbar.show(TaskbarProgress::State::none, 0);
                 return r.result.success();
             }
             if (*name != "normal" && *name != "error") return r.badArguments();
             auto value = number(r.args, "value");
             if (!value || *value < 0 || *value > 1) return r.badArguments();
             self._taskbar.show(*name == "normal" ? TaskbarProgress::State::normal : TaskbarProgress::State::error,
                                *value);
             r.result.success();
         }},
    };
    return handlers;
}

void WindowController::_handle(const ui::MethodCall& call, ui::MethodResult& result) {
    HWND window = _registrar.topLevelWindow();
    // Readiness is the one question that has an answer before there is a
    // window; every other name, known or not, waits for one.
    if (call.method == p::kEnsureInitialized) return result.success(window != nullptr);
    if (!window) return result.error(p::kNoWindow, "The plug-in serves no window yet.");

    auto handler = _handlers().find(call.method);
    if (handler == _handlers().end()) return result.notImplemented();
    handler->second(*this, Request{window, call.arguments, call.method, result});
}

}  // namespace window_control
