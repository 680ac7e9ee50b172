#include "ui/channels/plugin_registrar.h"

#include <algorithm>

namespace ui {

PluginRegistrar::PluginRegistrar(std::string name, Messenger& messenger, std::function<HWND()> viewWindow)
    : _name(std::move(name)), _messenger(messenger), _viewWindow(std::move(viewWindow)) {}

PluginRegistrar::~PluginRegistrar() {
    // The plug-in's state goes first, newest first, while the hooks and the
    // messenger it may unregister from still exist.
    while (!_kept.empty()) _kept.pop_back();
}

HWND PluginRegistrar::viewWindow() const { return _viewWindow ? _viewWindow() : nullptr; }

HWND PluginRegistrar::topLevelWindow() const {
    HWND view = viewWindow();
    if (!view) return nullptr;
    HWND root = GetAncestor(view, GA_ROOT);
    // A view that has not been placed in a window yet is its own root.
    return root == view ? nullptr : root;
}

PluginRegistrar::HookId PluginRegistrar::addTopLevelMessageHook(TopLevelMessageHook hook) {
    HookId id = _nextHookId++;
    _hooks.emplace_back(id, std::move(hook));
    return id;
}

void PluginRegistrar::removeTopLevelMessageHook(HookId id) {
    std::erase_if(_hooks, [id](const auto& entry) { return entry.first == id; });
}

std::optional<LRESULT> PluginRegistrar::offerTopLevelMessage(HWND window, UINT message, WPARAM wparam,
                                                             LPARAM lparam) {
    // A copy: a hook may add or remove hooks while it runs.
    auto hooks = _hooks;
    for (auto& [id, hook] : hooks) {
        if (auto result = hook(window, message, wparam, lparam)) return result;
    }
    return std::nullopt;
}

void PluginRegistrar::keepAlive(std::shared_ptr<void> state) { _kept.push_back(std::move(state)); }

}  // namespace ui
