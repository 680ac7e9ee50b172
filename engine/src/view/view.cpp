#include "ui/view.h"

#include <windowsx.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "accessibility/msaa_server.h"
#include "ui/async/event_loop.h"
#include "ui/render/dpi.h"
#include "ui/render/surface.h"
#include "ui/render/text.h"
#include "ui/text/utf8.h"
#include "ui/widgets/theme.h"

namespace ui {
namespace {

using namespace std::chrono_literals;

constexpr wchar_t kViewClass[] = L"KavroWidgetView";
// Frames of a running animation are paced to about the display rate.
constexpr auto kFrameInterval = 16ms;

View* currentView = nullptr;

Modifiers keyboardModifiers() {
    Modifiers m = Modifiers::none;
    if (GetKeyState(VK_SHIFT) < 0) m = m | Modifiers::shift;
    if (GetKeyState(VK_CONTROL) < 0) m = m | Modifiers::control;
    if (GetKeyState(VK_MENU) < 0) m = m | Modifiers::alt;
    return m;
}

}  // namespace

struct View::Impl {
    std::unique_ptr<WindowSurface> surface;
    bool drawPosted = false;
    TimePoint lastFrame{};
    CursorKind cursor = CursorKind::arrow;
    bool trackingLeave = false;
    wchar_t highSurrogate = 0;
    // Counting clicks for double and triple clicks.
    DWORD lastClickTime = 0;
    POINT lastClickPoint{};
    MouseButton lastClickButton = MouseButton::none;
    int clickCount = 0;
    int buttonsDown = 0;
    // Serves the tree to screen readers; made with the window.
    std::unique_ptr<accessibility::MsaaServer> accessibility;
    // The high-contrast colours the tree was last built with (nothing while
    // high contrast is off).
    std::optional<SystemColors> highContrast = highContrastColors();
};

std::unique_ptr<View> View::create(int physicalWidth, int physicalHeight) {
    static bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &View::windowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = nullptr;  // set per element in WM_SETCURSOR
        wc.lpszClassName = kViewClass;
        return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    if (!registered) return nullptr;
    EventLoop::instance();

    std::unique_ptr<View> view(new View());
    view->_impl = std::make_unique<Impl>();
    view->_pipeline = std::make_unique<Pipeline>(static_cast<PipelineHost&>(*view));
    HWND hwnd = CreateWindowExW(0, kViewClass, L"", WS_POPUP | WS_CLIPCHILDREN, 0, 0, physicalWidth, physicalHeight,
                                nullptr, nullptr, GetModuleHandleW(nullptr), view.get());
    if (!hwnd) return nullptr;
    view->_impl->surface = std::make_unique<WindowSurface>(hwnd);
    view->_impl->surface->resize(physicalWidth, physicalHeight);
    View* self = view.get();
    view->_impl->accessibility =
        std::make_unique<accessibility::MsaaServer>(hwnd, *view->_pipeline, [self] { return self->dpi(); });
    currentView = view.get();
    return view;
}

View::~View() {
    if (currentView == this) currentView = nullptr;
    // Screen readers lose the tree before it goes, and the tree goes
    // before the window it draws into.
    if (_impl) _impl->accessibility.reset();
    _pipeline.reset();
    if (_impl) _impl->surface.reset();
    if (_hwnd) {
        SetWindowLongPtrW(_hwnd, GWLP_USERDATA, 0);
        DestroyWindow(_hwnd);
    }
}

View* View::current() { return currentView; }

bool runApp(const Widget& root) {
    View* view = View::current();
    if (!view) return false;
    view->setRoot(root);
    return true;
}

float View::dpi() const { return _impl->surface ? _impl->surface->dpi() : 96.0f; }

void View::setRoot(const Widget& root) { _pipeline->setRoot(root); }

void View::onNextFrame(std::function<void()> callback) { _pipeline->onNextFrame(std::move(callback)); }

void View::forceRedraw() {
    // Nothing is drawn before the application has mounted its root: the
    // host shows its window at the first frame, never an empty one.
    if (_pipeline->root()) drawFrame();
}

void View::reloadSystemFonts() {
    ui::reloadSystemFonts();
    // Every element lays out again (text elements then make new layouts).
    std::function<void(Element&)> all = [&](Element& e) {
        e.markNeedsLayout();
        e.visitChildren(all);
    };
    if (Element* root = _pipeline->root()) all(*root);
    // The same text may now draw differently.
    _pipeline->repaintAll();
}

void View::systemColorsChanged() {
    std::optional<SystemColors> now = highContrastColors();
    if (now == _impl->highContrast) return;
    _impl->highContrast = now;
    // Themes are made while building, so every component builds again and
    // every element lays out and paints again in the new colours.
    std::function<void(Element&)> all = [&](Element& e) {
        e.markNeedsBuild();
        e.markNeedsLayout();
        e.visitChildren(all);
    };
    if (Element* root = _pipeline->root()) all(*root);
    _pipeline->repaintAll();
}

void View::requestFrame() {
    // Drawn from the event loop rather than WM_PAINT: a hidden window gets
    // no WM_PAINT, and the host shows its window only after the first frame.
    if (_impl->drawPosted) return;
    _impl->drawPosted = true;
    TimePoint due = _impl->lastFrame + kFrameInterval;
    // The draw may run after the view is gone, when its window handle may
    // already name another window: it holds a token of the view's life
    // rather than the handle.
    auto draw = [self = this, alive = std::weak_ptr<Impl>(_impl)] {
        if (alive.expired()) return;
        self->_impl->drawPosted = false;
        self->drawFrame();
    };
    EventLoop& loop = EventLoop::instance();
    if (loop.now() >= due) {
        loop.post(draw);
    } else {
        loop.addTimer(due, draw);
    }
}

void View::drawFrame() {
    // No frame at all before a root is mounted, whatever asks for one (a
    // size change, WM_PAINT): the host shows its window at the first frame.
    if (!_pipeline->root()) return;
    // Without a leave notice asked for, the pointer may have left unseen:
    // a layout must not give a hover look to what is under where it was.
    if (!_impl->trackingLeave && _pipeline->pointerInside()) {
        POINT p;
        if (!GetCursorPos(&p) || WindowFromPoint(p) != _hwnd) _pipeline->pointerLeave();
    }
    WindowSurface& surface = *_impl->surface;
    // Only what changed since the last frame is painted and shown; a frame
    // that changes nothing visible touches no pixels at all. A scrolled area
    // moves the pixels it already showed.
    std::vector<PixelRect> areas =
        _pipeline->prepareFrame(surface.logicalSize(), surface.dpi(),
                                surface.keepsPixels() ? SurfacePixels::keptAndMovable : SurfacePixels::lost);
    const std::vector<PixelMove>& moves = _pipeline->lastFrameMoves();
    FrameResult result = FrameResult::presented;
    if (!areas.empty() || !moves.empty()) {
        Canvas* canvas = surface.beginFrame(moves);
        if (canvas) {
            for (PixelRect area : areas) _pipeline->paintArea(*canvas, area);
            std::vector<PixelRect> shown = areas;
            for (const PixelMove& move : moves) shown.push_back(move.to);
            result = surface.endFrame(shown);
        } else {
            result = FrameResult::failed;
        }
        if (result != FrameResult::presented) {
            // Nothing or not all of it reached the window (a lost device, a
            // window without a client area, pixels that could not be
            // moved): the next frame paints all, at once when this one
            // should have shown something.
            _pipeline->repaintAll();
            if (result == FrameResult::targetLost || !moves.empty()) _pipeline->scheduleFrame();
        }
    }
    _pipeline->finishFrame();
    _impl->lastFrame = EventLoop::instance().now();
    ValidateRect(_hwnd, nullptr);
    // Only now is drawing closed, and only a frame that reached the screen
    // counts: the host shows its window from these callbacks.
    if (result == FrameResult::presented) _pipeline->framePresented();
    if (_impl->accessibility) _impl->accessibility->frameDrawn();
    // The layout may have moved a hover look under the resting pointer.
    syncLeaveTracking();
}

void View::syncLeaveTracking() {
    // The leave notice is asked for only while leaving would change a look
    // (see Pipeline::wantsPointerLeave): Wine polls the pointer several
    // times a second for as long as one is asked for, even when nothing
    // moves.
    const bool wanted = _pipeline->wantsPointerLeave();
    if (wanted == _impl->trackingLeave) return;
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, _hwnd, 0};
    if (wanted) {
        _impl->trackingLeave = TrackMouseEvent(&tme) != FALSE;
    } else {
        tme.dwFlags |= TME_CANCEL;
        TrackMouseEvent(&tme);
        _impl->trackingLeave = false;
    }
}

std::optional<LRESULT> View::handleTopLevelMessage(HWND, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_DPICHANGED: {
            _impl->surface->setDpi(static_cast<float>(HIWORD(wParam)));
            _pipeline->scheduleFrame();
            // The host resizes its window to the suggested rectangle.
            return std::nullopt;
        }
        case WM_ACTIVATE:
            _pipeline->setWindowFocused(LOWORD(wParam) != WA_INACTIVE);
            return std::nullopt;
        case WM_SETTINGCHANGE:
        case WM_SYSCOLORCHANGE:
            // High contrast turned on or off, or its colours changed, come
            // as either message (SPI_SETHIGHCONTRAST, "WindowsThemeElement",
            // or none in particular); the host handles them too.
            systemColorsChanged();
            return std::nullopt;
        default: return std::nullopt;
    }
}

Point View::toLogical(LPARAM lParam) const {
    float scale = dpi() / 96.0f;
    return {static_cast<float>(GET_X_LPARAM(lParam)) / scale, static_cast<float>(GET_Y_LPARAM(lParam)) / scale};
}

void View::pointerButton(MouseButton button, bool down, LPARAM lParam) {
    Point at = toLogical(lParam);
    Modifiers mods = keyboardModifiers();
    if (!down) {
        if (--_impl->buttonsDown <= 0) {
            _impl->buttonsDown = 0;
            ReleaseCapture();
        }
        // A click may close the window, and the view with it.
        std::weak_ptr<Impl> alive = _impl;
        _pipeline->pointerUp(at, button, mods);
        if (!alive.expired()) syncLeaveTracking();
        return;
    }
    SetFocus(_hwnd);
    if (_impl->buttonsDown++ == 0) SetCapture(_hwnd);
    // Windows' own rules for what counts as a double (and triple) click:
    // the same button, within the double-click time and rectangle.
    DWORD now = GetMessageTime();
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    bool nearby = std::abs(p.x - _impl->lastClickPoint.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                std::abs(p.y - _impl->lastClickPoint.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    if (button == _impl->lastClickButton && nearby && now - _impl->lastClickTime <= GetDoubleClickTime()) {
        _impl->clickCount = _impl->clickCount % 3 + 1;
    } else {
        _impl->clickCount = 1;
    }
    _impl->lastClickTime = now;
    _impl->lastClickPoint = p;
    _impl->lastClickButton = button;
    std::weak_ptr<Impl> alive = _impl;
    _pipeline->pointerDown(at, button, _impl->clickCount, mods);
    if (!alive.expired()) syncLeaveTracking();
}

std::optional<int> View::showContextMenu(Point position, const std::vector<MenuItem>& items) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return std::nullopt;
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::wstring label = toWide(items[i].label);
        AppendMenuW(menu, MF_STRING | (items[i].enabled ? MF_ENABLED : MF_GRAYED), i + 1, label.c_str());
    }
    float scale = dpi() / 96.0f;
    POINT p{static_cast<LONG>(std::lround(position.x * scale)), static_cast<LONG>(std::lround(position.y * scale))};
    ClientToScreen(_hwnd, &p);
    int chosen = static_cast<int>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, p.x, p.y, 0, _hwnd, nullptr));
    DestroyMenu(menu);
    if (chosen <= 0) return std::nullopt;
    return chosen - 1;
}

void View::setCursor(CursorKind cursor) {
    if (cursor == _impl->cursor) return;
    _impl->cursor = cursor;
    POINT p;
    if (GetCursorPos(&p) && WindowFromPoint(p) == _hwnd) SendMessageW(_hwnd, WM_SETCURSOR, WPARAM(_hwnd), HTCLIENT);
}

LRESULT CALLBACK View::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    try {
        if (message == WM_NCCREATE) {
            auto* view = static_cast<View*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            view->_hwnd = hwnd;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
        }
        auto* view = reinterpret_cast<View*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (view && view->_pipeline) return view->handleMessage(message, wParam, lParam);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ui: error in the view: %s\n", e.what());
    } catch (...) {
        std::fputs("ui: unknown error in the view\n", stderr);
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT View::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            // An uncovered window shows the last frame again; only without
            // one is a frame drawn.
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(_hwnd, &ps);
            PixelRect area{ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom};
            bool shown = dc && _impl->surface->repaint(dc, area);
            EndPaint(_hwnd, &ps);
            if (!shown) drawFrame();
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_GETOBJECT:
            if (_impl->accessibility) {
                if (auto result = _impl->accessibility->handleGetObject(wParam, lParam)) return *result;
            }
            break;
        case WM_SIZE:
            // CreateWindowExW sends a first WM_SIZE before create() has made
            // the surface.
            if (_impl->surface) _impl->surface->resize(LOWORD(lParam), HIWORD(lParam));
            _pipeline->scheduleFrame();
            return 0;
        case WM_DPICHANGED_BEFOREPARENT:
        case WM_DPICHANGED_AFTERPARENT:
            _impl->surface->setDpi(static_cast<float>(ui::windowDpi(_hwnd)));
            _pipeline->scheduleFrame();
            return 0;
        case WM_MOUSEMOVE:
            _pipeline->pointerMove(toLogical(lParam), keyboardModifiers());
            syncLeaveTracking();
            return 0;
        case WM_MOUSELEAVE:
            _impl->trackingLeave = false;
            _pipeline->pointerLeave();
            return 0;
        case WM_LBUTTONDOWN: pointerButton(MouseButton::left, true, lParam); return 0;
        case WM_LBUTTONUP: pointerButton(MouseButton::left, false, lParam); return 0;
        case WM_RBUTTONDOWN: pointerButton(MouseButton::right, true, lParam); return 0;
        case WM_RBUTTONUP: pointerButton(MouseButton::right, false, lParam); return 0;
        case WM_MBUTTONDOWN: pointerButton(MouseButton::middle, true, lParam); return 0;
        case WM_MBUTTONUP: pointerButton(MouseButton::middle, false, lParam); return 0;
        case WM_CAPTURECHANGED: _impl->buttonsDown = 0; return 0;
        case WM_MOUSEWHEEL: {
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ScreenToClient(_hwnd, &p);
            float notches = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) / WHEEL_DELTA;
            _pipeline->wheel(toLogical(MAKELPARAM(p.x, p.y)), notches);
            return 0;
        }
        case WM_SETCURSOR:
            if (LOWORD(lParam) == HTCLIENT) {
                LPCWSTR shape = _impl->cursor == CursorKind::text   ? IDC_IBEAM
                                : _impl->cursor == CursorKind::hand ? IDC_HAND
                                                                    : IDC_ARROW;
                SetCursor(LoadCursorW(nullptr, shape));
                return TRUE;
            }
            break;
        case WM_GETDLGCODE: return DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_WANTTAB;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            KeyEvent event{static_cast<KeyCode>(wParam), keyboardModifiers()};
            if (_pipeline->keyDown(event)) return 0;
            break;
        }
        case WM_CHAR: {
            auto unit = static_cast<wchar_t>(wParam);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                _impl->highSurrogate = unit;
                return 0;
            }
            std::wstring typed;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                if (!_impl->highSurrogate) return 0;
                typed = {_impl->highSurrogate, unit};
            } else {
                typed = {unit};
            }
            _impl->highSurrogate = 0;
            // Control characters arrive for Ctrl+letter, Enter, Tab and
            // Backspace, which are handled as keys.
            if (typed.size() == 1 && (unit < 0x20 || unit == 0x7F)) return 0;
            _pipeline->textInput(fromWide(typed));
            return 0;
        }
        case WM_SETFOCUS:
            _pipeline->setWindowFocused(true);
            if (_impl->accessibility) _impl->accessibility->windowFocused();
            return 0;
        case WM_KILLFOCUS: _pipeline->setWindowFocused(false); return 0;
        default: break;
    }
    return DefWindowProcW(_hwnd, message, wParam, lParam);
}

}  // namespace ui
