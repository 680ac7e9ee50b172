/*
 * Pointer and key input change a single selection of byte offsets, which painting turns into
 * highlight rectangles and copying into a substring. Hit testing and painting both read the layout
 * stored by performLayout, so it has to match the current text. Selecting changes no size and
 * therefore asks only for a repaint. The context menu acts on the same selection, but may outlive
 * the element, which is why a shared flag guards its return.
 */
#include <memory>

#include "ui/accessibility/semantics.h"
#include "ui/core/pipeline.h"
#include "ui/render/canvas.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/theme.h"
#include "widgets/focus_ring.h"
#include "widgets/text_element.h"

namespace ui {
namespace {

// Read-only text the user can select and copy. It takes the focus when
// clicked (so Ctrl+C reaches it) but draws no caret.
class SelectableTextElement final : public Element, public accessibility::AccessibleElement {
public:
    // The flag is shared with any showMenu call still waiting on its menu, and tells it not to
    // touch this element again.
    ~SelectableTextElement() override { *_alive = false; }

    void describeSemantics(accessibility::Semantics& s) const override {
        s.role = accessibility::Role::staticText;
        s.name = text();
        s.states = accessibility::States::readOnly | accessibility::States::selectable;
    }

    bool wantsPointer() const override { return true; }
    CursorKind cursor() const override { return CursorKind::text; }
    bool isFocusable() const override { return true; }
    std::string shownText() const override { return text(); }
    // Reached with Tab, the whole text is selected, as in a text field, so a
    // keyboard user can copy it with Ctrl+C straight away.
    void focusChanged(bool focused) override {
        // In all other cases the selection is left alone. Losing the focus keeps it too; paint
        // merely stops showing it until the focus returns.
        if (focused && pipelineRef().focusVisible()) _selection = {0, text().size()};
        markNeedsPaint();
    }

    void handlePointer(const PointerEvent& e) override {
        if (e.phase == PointerPhase::down) {
            // Comes before the button checks, so a right click also takes the focus. That makes
            // the selection its menu will act on visible, and the click itself leaves that
            // selection unchanged.
            pipelineRef().requestFocus(this, FocusRing::hidden);
            if (e.button == MouseButton::right) {
                showMenu(e.global);
                return;
            }
            if (e.button != MouseButton::left) return;
            // The old selection goes in because a Shift click keeps its base: with 2 to 5
            // selected, a Shift click at 9 selects 2 to 9.
            _selection = clickSelection(text(), _selection, _layout.indexAtPoint(e.position), e.clickCount, e.modifiers);
            // After a double or triple click, moving the pointer must not shrink the selected word
            // or text to the point under it.
            _dragging = e.clickCount == 1;
        } else if (e.phase == PointerPhase::move && _dragging) {
            // Only the extent follows the pointer, so it may pass to the left of the base; users
            // of the range go through begin() and end().
            _selection.extent = _layout.indexAtPoint(e.position);
        } else if (e.phase == PointerPhase::up) {
            _dragging = false;
        }
        markNeedsPaint();
    }

    bool handleKey(const KeyEvent& e) override {
        // Tested first, so that Ctrl+Alt combinations are not taken for the Ctrl shortcuts below.
        if (e.alt()) return false;
        if (e.control() && (e.key == KeyCode::c || e.key == KeyCode::insert)) {
            copy();
            return true;
        }
        if (e.control() && e.key == KeyCode::a) {
            _selection = {0, text().size()};
            markNeedsPaint();
            return true;
        }
        if (e.key == KeyCode::contextMenu || (e.shift() && e.key == KeyCode::f10)) {
            // A menu opened from the keyboard has no pointer position, so it goes to the bottom
            // left corner of the text.
            Rect r = globalRect();
            showMenu({r.x, r.bottom()});
            return true;
        }
        return false;
    }

    void paint(Canvas& canvas, Point origin) override {
        // The highlight is painted before the glyphs, which would otherwise be covered by it.
        if (hasFocus() && !_selection.isCollapsed()) {
            for (Rect r : _layout.selectionRects(_selection.begin(), _selection.end())) {
                canvas.fillRect(r.translated(origin.x, origin.y), *themeOf(*this).colors().selection);
            }
        }
        canvas.drawTextLayout(_layout, origin);
        paintFocusRing(*this, canvas, Rect::fromOriginSize(origin, size()), 2);
    }

protected:
    void didUpdate(const Widget& old) override {
        // Offsets into the old text could lie past the end of the new one or inside a character. A
        // rebuild with an equal text keeps the selection.
        if (old.as<SelectableText>()->text != text()) _selection = {};
    }
    Size performLayout(const BoxConstraints& c) override {
        auto& w = widgetAs<SelectableText>();
        _layout = _cache.get(w.text, w.style.value_or(themeOf(*this).bodyMedium()), {.maxWidth = c.maxWidth});
        return _layout.size();
    }

private:
    const std::string& text() const { return widgetAs<SelectableText>().text; }

    void copy() {
        // With nothing selected the clipboard keeps what it holds, even though handleKey still
        // reports Ctrl+C as handled.
        if (_selection.isCollapsed()) return;
        pipelineRef().host().setClipboardText(
            text().substr(_selection.begin(), _selection.end() - _selection.begin()));
    }

    void showMenu(Point at) {
        std::vector<MenuItem> items{{"Copy", !_selection.isCollapsed()}, {"Select All", !text().empty()}};
        // A local copy keeps the flag alive when the element is destroyed while the menu is open;
        // reading the member afterwards would touch freed memory.
        auto alive = _alive;
        std::optional<int> chosen = pipelineRef().host().showContextMenu(at, items);
        if (!*alive || !chosen) return;
        // The numbers are positions in `items`, so reordering the entries means changing these
        // tests as well.
        if (*chosen == 0) copy();
        if (*chosen == 1) _selection = {0, text().size()};
        markNeedsPaint();
    }

    TextLayoutCache _cache;
    TextLayout _layout;
    TextSelection _selection;
    bool _dragging = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<Element> makeElement(const SelectableText&) { return std::make_unique<SelectableTextElement>(); }

}  // namespace ui
