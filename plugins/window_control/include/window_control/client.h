#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "ui/async/task.h"
#include "ui/channels/method_channel.h"

// The application's side of the window-control plug-in. Every call goes over
// the plug-in's channel and resumes on the UI thread with the answer or the
// reason there is none.
namespace window_control {

// Logical pixels of the window's DPI; the outer rectangle of the window.
struct Bounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Bounds&) const = default;
};

enum class TitleBarStyle { normal, hidden };

enum class TaskbarProgressState { none, normal, error };

template <class T>
using Result = ui::Task<std::expected<T, ui::ChannelError>>;

class WindowControl {
public:
    // Without a messenger, the running engine's.
    explicit WindowControl(ui::Messenger* messenger = nullptr);

    Result<bool> ensureInitialized() const;
    Result<void> waitUntilReadyToShow() const;
    Result<void> setTitleBarStyle(TitleBarStyle style, bool windowButtonVisibility) const;
    Result<bool> isFullScreen() const;
    Result<void> setFullScreen(bool value) const;
    Result<bool> isMaximized() const;
    Result<void> maximize() const;
    Result<void> unmaximize() const;
    Result<bool> isMinimized() const;
    Result<void> minimize() const;
    Result<void> restore() const;
    Result<Bounds> getBounds() const;
    Result<void> setBounds(Bounds bounds) const;
    // Keeps the position.
    Result<void> setSize(double width, double height) const;
    // Keeps the size.
    Result<void> setPosition(double x, double y) const;
    Result<void> setTitle(std::string title) const;
    Result<std::string> getTitle() const;
    Result<bool> isResizable() const;
    Result<void> setResizable(bool value) const;
    Result<bool> isMaximizable() const;
    Result<void> setMaximizable(bool value) const;
    // Restores a minimised window first, then shows it activated.
    Result<void> show() const;
    Result<bool> isVisible() const;
    Result<void> focus() const;
    Result<bool> isFocused() const;
    // False: the close button and menu entry are greyed, and closing the
    // window from the title bar, Alt+F4 or the taskbar does nothing; true
    // allows it again.
    Result<void> setClosable(bool value) const;
    // Makes `decide` the one that decides what the user's close of the
    // window does, while closing is allowed: it runs on the UI thread for
    // each close, and the window stays unless it ends the process itself.
    // An empty function gives the decision back: the window then closes as
    // any window does.
    void setCloseRequestHandler(std::function<void()> decide) const;
    // The progress on the window's taskbar button, `value` from 0 to 1
    // (unused for none). Succeeds also where there is no taskbar.
    Result<void> setTaskbarProgress(TaskbarProgressState state, double value = 0) const;

private:
    Result<void> _call(std::string method, ui::Value arguments) const;
    Result<bool> _ask(std::string method) const;

    ui::MethodChannel _channel;
    // The plug-in's questions to the application.
    ui::MethodChannel _applicationChannel;
};

}  // namespace window_control
