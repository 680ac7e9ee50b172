#pragma once

#include <memory>

#include "embedding/hosted_view.h"
#include "ui/view.h"

namespace ui::embedding {

// The engine's widget view, made ready for a host: its window is turned from
// the hidden pop-up it is created as into a visible child, which the host
// re-parents into its own window. It shows nothing before the application
// mounts its root, and draws its frames also while the host's window is
// still hidden.
class WidgetView final : public HostedView {
public:
    // Null when the view's window cannot be created.
    static std::unique_ptr<WidgetView> create(int width, int height);

    HWND nativeWindow() const override { return _view->hwnd(); }
    void forceRedraw() override { _view->forceRedraw(); }
    void onNextFrame(std::function<void()> callback) override { _view->onNextFrame(std::move(callback)); }
    std::optional<LRESULT> handleTopLevelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override {
        return _view->handleTopLevelMessage(window, message, wparam, lparam);
    }
    void reloadSystemFonts() override { _view->reloadSystemFonts(); }

private:
    explicit WidgetView(std::unique_ptr<View> view) : _view(std::move(view)) {}
    std::unique_ptr<View> _view;
};

}  // namespace ui::embedding
