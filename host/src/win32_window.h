#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "ui/render/geometry.h"

// A Win32 top-level window: registers its window class when the first
// window needs it, creates the native window scaled to its monitor's DPI,
// routes the window's messages to the object, lays one child window over
// the whole client area and gives it the focus, follows the Windows
// dark-mode setting in its title bar, and, when asked to, ends the message
// loop when it is destroyed.
class Win32Window {
public:
    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the native window, hidden, at `origin` with the outer size
    // `size`, both in logical pixels scaled to the DPI of the monitor
    // nearest to the origin. False when the window or, in a subclass, what
    // it holds could not be created.
    bool Create(const std::wstring& title, ui::Point origin, ui::Size size);

    // Shows the window normally; true when it was visible before.
    bool Show();

    // Removes the native window; unregisters the window class once no
    // window object is left.
    void Destroy();

    // Ends the message loop, with 0, when the window is destroyed.
    void SetQuitOnDestroy(bool quitOnDestroy);

    // Handles this window's messages. Never throws.
    static LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    // Runs at the end of Create; false makes Create fail.
    virtual bool OnWindowCreated();
    // Runs when the native window goes away, possibly twice for one window
    // (from Destroy and from WM_DESTROY); overrides must tolerate that.
    virtual void OnWindowDestroyed();

    // Makes `content` (a hidden window with the WS_CHILD style) the child
    // window that fills the client area, is shown with this window and
    // takes the focus.
    void AttachContent(HWND content);
    RECT ClientArea() const;

    HWND WindowHandle() const { return _window; }

private:
    // Applies the dark or light title bar again and repaints the frame.
    void RefreshTitleBarTheme();

    bool _quitOnDestroy = false;
    HWND _window = nullptr;
    HWND _childContent = nullptr;
};

// Window objects alive in the process (UI thread only).
extern std::int32_t activeWindowCount;

// Whether this program's window class is registered. One registry for the
// process, created on first use.
class WindowClassRegistry {
public:
    static WindowClassRegistry& instance();
    bool classRegistered = false;
    static const wchar_t* className();
};

// Gives the window's title bar the dark look when "AppsUseLightTheme" is 0,
// the light look when it is any other number or while high contrast is on,
// and leaves it alone when the value is missing or not a number.
void ApplyTitleBarTheme(HWND window);

// A logical length in pixels of a monitor with `dpi`, truncated toward zero.
std::int32_t ScaleToDpi(float logical, unsigned dpi);
