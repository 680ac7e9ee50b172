#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "ui/accessibility/accessibility_tree.h"
#include "ui/render/geometry.h"

namespace ui {
class Pipeline;
}

namespace ui::accessibility {

class MsaaObject;

// Serves one view's accessibility tree to screen readers through MSAA: the
// view's window answers WM_GETOBJECT for its client area with an
// IAccessible whose children are the tree's nodes, and WinEvents tell
// listeners what changed after each frame.
//
// Child ids: positive ids count a parent's children from 1, as MSAA
// clients that enumerate expect; negative ids are the nodes' own ids (the
// negated node id), which stay the same while the widget stays and are the
// ones the WinEvents carry, so a reader can come back to the object an
// event was about.
class MsaaServer {
public:
    MsaaServer(HWND hwnd, Pipeline& pipeline, std::function<float()> dpi);
    ~MsaaServer();
    MsaaServer(const MsaaServer&) = delete;
    MsaaServer& operator=(const MsaaServer&) = delete;

    // The answer to WM_GETOBJECT, or nothing for objects served elsewhere.
    std::optional<LRESULT> handleGetObject(WPARAM wParam, LPARAM lParam);
    // After a frame: reads the tree and raises the WinEvents of what changed.
    void frameDrawn();
    // The window got the keyboard focus: the focused widget is told again,
    // so that a reader announces it.
    void windowFocused();

    // --- for the COM objects ---
    // Reads the tree anew from the elements, raising the events of what
    // changed. Nodes taken from the tree before are gone afterwards.
    void refresh();
    AccessibilityTree& tree() { return _tree; }
    HWND hwnd() const { return _hwnd; }
    // From the view's logical coordinates to screen pixels and back.
    RECT toScreen(Rect logical) const;
    Point fromScreen(POINT screen) const;
    // Runs the default action of a node after the current call has returned
    // (an action may open a window or take long; the reader must not wait).
    void postDefaultAction(int id);
    struct Connection;

private:
    void raise(const std::vector<Change>& changes);

    HWND _hwnd;
    AccessibilityTree _tree;
    std::function<float()> _dpi;
    std::shared_ptr<Connection> _connection;
    MsaaObject* _root = nullptr;
    bool _refreshing = false;
};

}  // namespace ui::accessibility
