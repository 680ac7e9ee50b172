#include "embedding/widget_view.h"

namespace ui::embedding {

std::unique_ptr<WidgetView> WidgetView::create(int width, int height) {
    auto view = View::create(width, height);
    if (!view) return nullptr;
    // Made a child window before the host puts it into its own (SetParent
    // wants the style first). It stays hidden meanwhile: until then it is a
    // top-level window, which WS_VISIBLE would put on the screen on its
    // own. The host shows it once it is placed; from then on it is shown
    // with its parent.
    SetWindowLongPtrW(view->hwnd(), GWL_STYLE, WS_CHILD | WS_CLIPCHILDREN);
    return std::unique_ptr<WidgetView>(new WidgetView(std::move(view)));
}

}  // namespace ui::embedding
