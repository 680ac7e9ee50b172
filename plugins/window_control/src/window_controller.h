#pragma once

#include <windows.h>

#include <memory>
#include <string_view>
#include <unordered_map>

#include "ui/async/task.h"
#include "ui/channels/method_channel.h"
#include "ui/channels/plugin_registrar.h"

#include "taskbar_progress.h"

namespace window_control {

// Serves the window-control channel for the top-level window that holds the
// engine's view. Sizes and positions cross the channel in the logical pixels
// of desktop_space, the space the screen-information plug-in reports
// displays in, and are converted here with the scale of the monitor they
// land on, truncated toward zero like the host's own scaling.
//
// A close that the user asks for is the application's to decide, where it
// serves the application channel: the window stays, and the application
// ends the process with the close's exit code the way its own buttons do.
class WindowController {
public:
    explicit WindowController(ui::PluginRegistrar& registrar);
    ~WindowController();
    WindowController(const WindowController&) = delete;
    WindowController& operator=(const WindowController&) = delete;

private:
    struct Request;
    // Answers one method call; _handlers maps each method name to its handler.
    using Handler = void (*)(WindowController& self, const Request& request);
    static const std::unordered_map<std::string_view, Handler>& _handlers();

    void _handle(const ui::MethodCall& call, ui::MethodResult& result);
    std::optional<LRESULT> _hook(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    std::optional<LRESULT> _closeAsked();
    // Asks the application about one close, and marks the question closed
    // when the answer comes. The controller may be gone by then (the engine
    // shut down meanwhile), so the question holds only the mark, weakly.
    static ui::Task<void> _askApplication(ui::MethodChannel channel, std::weak_ptr<bool> open);

    void _setBounds(HWND window, std::optional<double> x, std::optional<double> y, std::optional<double> width,
                    std::optional<double> height);
    void _setFullScreen(HWND window, bool value);
    void _setStyleBits(HWND window, LONG_PTR bits, bool on);
    void _show(HWND window);
    void _focus(HWND window);
    void _setClosable(HWND window, bool value);

    ui::PluginRegistrar& _registrar;
    ui::MethodChannel _channel;
    ui::PluginRegistrar::HookId _messageHook = 0;

    bool _maximizable = true;
    bool _closable = true;
    // True while the application has been asked about a close and has not
    // answered.
    std::shared_ptr<bool> _closeQuestionOpen = std::make_shared<bool>(false);
    TaskbarProgress _taskbar;
    bool _fullScreen = false;
    // What full-screen mode replaced, put back when it ends.
    LONG_PTR _savedStyle = 0;
    WINDOWPLACEMENT _savedPlacement{sizeof(WINDOWPLACEMENT)};
};

}  // namespace window_control
