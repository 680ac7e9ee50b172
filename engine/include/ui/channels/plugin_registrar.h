#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/channels/messenger.h"
#include "ui/export.h"

namespace ui {

// A plug-in's look at a message of the top-level window before anyone else
// sees it: an LRESULT when the plug-in handled the message (nobody else then
// sees it), nothing when it leaves the message to others.
using TopLevelMessageHook = std::function<std::optional<LRESULT>(HWND window, UINT message, WPARAM, LPARAM)>;

// What the engine gives one plug-in, by the plug-in's name: the messenger to
// serve its channels on, the windows it may act on, a way to see the
// top-level window's messages, and a home for its state for as long as the
// engine runs. The engine owns the registrar; UI thread only.
class UI_API PluginRegistrar {
public:
    PluginRegistrar(std::string name, Messenger& messenger, std::function<HWND()> viewWindow);
    ~PluginRegistrar();
    PluginRegistrar(const PluginRegistrar&) = delete;
    PluginRegistrar& operator=(const PluginRegistrar&) = delete;

    const std::string& name() const { return _name; }
    Messenger& messenger() const { return _messenger; }

    // The engine's view window, and the top-level window that holds it (null
    // while the view has not been placed in one).
    HWND viewWindow() const;
    HWND topLevelWindow() const;

    using HookId = int;
    HookId addTopLevelMessageHook(TopLevelMessageHook hook);
    void removeTopLevelMessageHook(HookId id);

    // Offers one message to this plug-in's hooks, in the order they were added.
    std::optional<LRESULT> offerTopLevelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    // Keeps the plug-in's state alive until the engine shuts down; it is
    // released before the messenger goes away.
    void keepAlive(std::shared_ptr<void> state);

private:
    std::string _name;
    Messenger& _messenger;
    std::function<HWND()> _viewWindow;
    std::vector<std::pair<HookId, TopLevelMessageHook>> _hooks;
    HookId _nextHookId = 1;
    std::vector<std::shared_ptr<void>> _kept;
};

}  // namespace ui
