#include "embedding/widget_view.h"

namespace ui::embedding {

std::unique_ptr<WidgetView> WidgetView::create(int width, int height) {
    auto view = View::create(width, height);
    if (!view) return nullptr;
    // A child window is shown with its parent; the host places it and
    // gives it the focus but never shows it itself.
    SetWindowLongPtrW(view->hwnd(), GWL_STYLE, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN);
    return std::unique_ptr<WidgetView>(new WidgetView(std::move(view)));
}

}  // namespace ui::embedding
