#pragma once

// What the window-control plug-in and its client say to each other over the
// channel: method names, and argument keys. Sizes and positions are logical
// pixels (1/96 inch), as doubles; the window's outer rectangle, frame and
// title bar included. Positions are in the space the screen-information
// plug-in reports displays in, so that a position computed from a display
// lands on that display at its scale.
namespace window_control::protocol {

inline constexpr char kChannel[] = "kavro/window_control";

// Readiness. "ensureInitialized" answers true once the plug-in serves a
// top-level window; "waitUntilReadyToShow" answers null as soon as it does.
inline constexpr char kEnsureInitialized[] = "ensureInitialized";
inline constexpr char kWaitUntilReadyToShow[] = "waitUntilReadyToShow";

// {style: "normal" | "hidden", windowButtonVisibility: bool}
inline constexpr char kSetTitleBarStyle[] = "setTitleBarStyle";

inline constexpr char kIsFullScreen[] = "isFullScreen";
inline constexpr char kSetFullScreen[] = "setFullScreen";  // {value: bool}
inline constexpr char kIsMaximized[] = "isMaximized";
inline constexpr char kMaximize[] = "maximize";
inline constexpr char kUnmaximize[] = "unmaximize";
inline constexpr char kIsMinimized[] = "isMinimized";
inline constexpr char kMinimize[] = "minimize";
inline constexpr char kRestore[] = "restore";

// getBounds answers {x, y, width, height}; setBounds takes any of them and
// keeps what it is not given, plus {animate: bool}, which is ignored:
// nothing is animated.
inline constexpr char kGetBounds[] = "getBounds";
inline constexpr char kSetBounds[] = "setBounds";

inline constexpr char kSetTitle[] = "setTitle";  // {title: string}
inline constexpr char kGetTitle[] = "getTitle";
inline constexpr char kIsResizable[] = "isResizable";
inline constexpr char kSetResizable[] = "setResizable";  // {value: bool}
inline constexpr char kIsMaximizable[] = "isMaximizable";
inline constexpr char kSetMaximizable[] = "setMaximizable";  // {value: bool}
inline constexpr char kShow[] = "show";
inline constexpr char kIsVisible[] = "isVisible";
inline constexpr char kFocus[] = "focus";
inline constexpr char kIsFocused[] = "isFocused";

// Whether the user may close the window now (the title bar's close button,
// Alt+F4, the taskbar, the system menu). {value: bool}: false greys the
// close button and menu entry and makes such a close do nothing; true
// allows it again.
inline constexpr char kSetClosable[] = "setClosable";

// The progress that the window's taskbar button shows.
// {state: "none" | "normal" | "error", value: double from 0 to 1}: "none"
// shows no progress (value is not needed), "normal" shows value, "error"
// shows value in the error colour. The plug-in shows it once the taskbar
// has made the window's button, and again whenever the taskbar makes it
// anew; where there is no taskbar, nothing is shown and the call still
// succeeds.
inline constexpr char kSetTaskbarProgress[] = "setTaskbarProgress";

// The error code when the plug-in serves no window yet.
inline constexpr char kNoWindow[] = "no-window";

// What the plug-in asks the application, on a channel of its own: a
// channel name has one handler, and the plug-in's is the one above.
inline constexpr char kApplicationChannel[] = "kavro/window_control/application";

// The user asked to close the window, and the application decides what
// that does: it ends the process itself, with the exit code such a close
// means, or leaves the window as it is. It answers null once it has
// decided; until then a further close is the same one and is not asked
// about again. While nothing serves this channel, or while closing is not
// allowed (setClosable), the plug-in asks nothing: the window then closes
// as any window does, or stays.
inline constexpr char kCloseRequested[] = "closeRequested";

}  // namespace window_control::protocol
