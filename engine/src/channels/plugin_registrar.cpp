#include "ui/channels/plugin_registrar.h"

#include <algorithm>

namespace ui {

PluginRegistrar::PluginRegistrar(std::string name, Messenger& messenger, std::function<HWND()> viewWindow)
    : name_(std::move(name)), messenger_(messenger), viewWindow_(std::move(viewWindow)) {}

PluginRegistrar::~PluginRegistrar() {
    // The plug-in's state goes first, newest first, while the hooks and the
    // messenger it may unregister from still exist.
    while (!kept_.empty()) kept_.pop_back();
}

HWND PluginRegistrar::viewWindow() const { return viewWindow_ ? viewWindow_() : nullptr; }

HWND PluginRegistrar::topLevelWindow() const {
    HWND view = viewWindow();
    if (!view) return nullptr;
    HWND root = GetAncestor(view, GA_ROOT);
    // A view that has not been placed in a window yet is its own root.
    return root == view ? nullptr : root;
}

PluginRegistrar::HookId PluginRegistrar::addTopLevelMessageHook(TopLevelMessageHook hook) {
    HookId id = nextHookId_++;
    hooks_.emplace_back(id, std::move(hook));
    return id;
}

void PluginRegistrar::removeTopLevelMessageHook(HookId id) {
    std::erase_if(hooks_, [id](const auto& entry) { return entry.first == id; });
}

std::optional<LRESULT> PluginRegistrar::offerTopLevelMessage(HWND window, UINT message, WPARAM wparam,
                                                             LPARAM lparam) {
    // A copy: a hook may add or remove hooks while it runs.
    auto hooks = hooks_;
    for (auto& [id, hook] : hooks) {
        if (auto result = hook(window, message, wparam, lparam)) return result;
    }
    return std::nullopt;
}

void PluginRegistrar::keepAlive(std::shared_ptr<void> state) { kept_.push_back(std::move(state)); }

}  // namespace ui
