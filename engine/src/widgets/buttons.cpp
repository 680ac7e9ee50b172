#include "ui/widgets/buttons.h"

#include <algorithm>

#include "ui/accessibility/semantics.h"
#include "ui/core/pipeline.h"
#include "ui/render/canvas.h"
#include "ui/widgets/theme.h"
#include "widgets/dialog_button.h"
#include "widgets/focus_ring.h"
#include "widgets/text_element.h"

namespace ui {
namespace {

// Press, hover, focus and activation shared by every button. The action
// runs on release inside the button (a press dragged off and released
// outside does nothing, as Windows buttons behave), or on Enter or Space.
class ButtonBase : public Element, public accessibility::AccessibleElement {
public:
    void describeSemantics(accessibility::Semantics& s) const override {
        s.role = accessibility::Role::pushButton;
        s.name = accessibleName();
        s.defaultAction = "Press";
        if (!enabled()) s.states = s.states | accessibility::States::unavailable;
    }
    // Runs the action without a press or a focus change; false tells the caller that a disabled
    // button did nothing.
    bool performDefaultAction() override {
        if (!enabled()) return false;
        activate();
        return true;
    }

    bool wantsPointer() const override { return true; }
    bool wantsHover() const override { return true; }
    bool isFocusable() const override { return enabled(); }

    // A repaint is enough for hover, because neither button's size depends on its states.
    void hoverChanged(bool) override { markNeedsPaint(); }

    void handlePointer(const PointerEvent& e) override {
        if (e.button != MouseButton::left) return;
        bool inside = Rect{0, 0, size().width, size().height}.contains(e.position);
        switch (e.phase) {
            case PointerPhase::down:
                if (!enabled()) return;
                _pressed = true;
                requestFocusFromPointer();
                break;
            case PointerPhase::move: break;
            case PointerPhase::up:
                if (_pressed && inside && enabled()) activate();
                _pressed = false;
                break;
        }
        markNeedsPaint();
    }

    bool handleKey(const KeyEvent& e) override {
        // Combinations with Ctrl or Alt are left unhandled for others to use; Shift is not
        // checked, so Shift+Enter still activates.
        if (!enabled() || e.control() || e.alt()) return false;
        if (e.key != KeyCode::enter && e.key != KeyCode::space) return false;
        activate();
        return true;
    }

    void focusChanged(bool) override { markNeedsPaint(); }

protected:
    virtual bool enabled() const = 0;
    virtual void activate() = 0;
    virtual std::string accessibleName() const = 0;

    WidgetStates states() const {
        WidgetStates s = WidgetStates::none;
        if (!enabled()) s = s | WidgetStates::disabled;
        bool hovered = pipelineRef().isHovered(this);
        if (hovered) s = s | WidgetStates::hovered;
        // Pressed looks pressed only while the pointer is still over it.
        if (_pressed && hovered) s = s | WidgetStates::pressed;
        if (hasFocus()) s = s | WidgetStates::focused;
        return s;
    }

private:
    // A button inside another focusable control (the eye button of a key
    // field) leaves the focus with that control, so a click on it does not
    // pull the caret out of the field the user is typing in. The keyboard
    // still reaches the button with Tab.
    void requestFocusFromPointer() {
        for (Element* e = parent(); e; e = e->parent()) {
            if (e->isFocusable()) {
                pipelineRef().requestFocus(e, FocusRing::hidden);
                return;
            }
        }
        pipelineRef().requestFocus(this, FocusRing::hidden);
    }

    bool _pressed = false;
};

template <class W, ResolvedTheme::ButtonKind kind>
class LabelButtonElement final : public ButtonBase, public DialogButton {
public:
    bool isDefaultButton() const override { return widgetAs<W>().isDefault; }
    bool isCancelButton() const override { return widgetAs<W>().isCancel; }
    bool pressForDialog() override {
        if (!enabled() || !isActive()) return false;
        activate();
        return true;
    }
    bool canFocusForDialog() const override { return isActive() && isFocusable(); }

    void paint(Canvas& canvas, Point origin) override {
        ResolvedButtonLook look = themeOf(*this).button(kind, states());
        Rect box = Rect::fromOriginSize(origin, size());
        canvas.fillRoundRect(box, look.radius, look.background);
        if (look.outline && look.outlineWidth > 0) {
            canvas.strokeRoundRect(box, look.radius, *look.outline, look.outlineWidth);
        }
        Size text = _label.size();
        Point at{origin.x + (size().width - text.width) / 2, origin.y + (size().height - text.height) / 2};
        canvas.drawTextLayout(_label, at, look.foreground);
        paintFocusRing(*this, canvas, box, look.radius);
    }
    std::string shownText() const override { return widgetAs<W>().label; }

protected:
    std::string accessibleName() const override { return widgetAs<W>().label; }
    // A button without a callback counts as disabled, even when its enabled flag is set.
    bool enabled() const override { return widgetAs<W>().enabled && bool(widgetAs<W>().onPressed); }
    void activate() override {
        // Copy: the action may rebuild the tree that holds this widget.
        auto action = widgetAs<W>().onPressed;
        action();
    }

    Size performLayout(const BoxConstraints& c) override {
        ResolvedButtonLook look = themeOf(*this).button(kind, WidgetStates::none);
        _label = _cache.get(widgetAs<W>().label, look.textStyle, {.wrap = TextWrap::noWrap});
        Size text = _label.size();
        return c.constrain({std::max(look.minimumSize.width, text.width + look.padding.horizontal()),
                            std::max(look.minimumSize.height, text.height + look.padding.vertical())});
    }

private:
    TextLayoutCache _cache;
    TextLayout _label;
};

class IconButtonElement final : public ButtonBase {
public:
    void paint(Canvas& canvas, Point origin) override {
        auto& w = widgetAs<IconButton>();
        Color color = w.color.value_or(*themeOf(*this).data.textColor);
        Rect box = Rect::fromOriginSize(origin, size());
        WidgetStates s = states();
        if (const auto& system = themeOf(*this).data.highContrast) {
            // High contrast: the system's button colours, and an outline
            // that shows the button's shape in every state.
            bool disabled = has(s, WidgetStates::disabled);
            bool lit = !disabled && (has(s, WidgetStates::pressed) || has(s, WidgetStates::hovered));
            color = disabled ? system->grayText : lit ? system->highlightText : system->buttonText;
            canvas.fillCircle(box.center(), box.width / 2, lit ? system->highlight : system->buttonFace);
            canvas.strokeRoundRect(box.inflated(-0.5f), box.width / 2 - 0.5f,
                                   disabled ? system->grayText : system->buttonText, 1);
        } else if (!has(s, WidgetStates::disabled)) {
            float highlight = has(s, WidgetStates::pressed) ? 0.12f : has(s, WidgetStates::hovered) ? 0.08f : 0;
            if (highlight > 0) canvas.fillCircle(box.center(), box.width / 2, color.withOpacity(highlight));
        } else {
            color = color.withOpacity(0.38f);
        }
        float iconSize = w.iconSize;
        canvas.drawIcon(w.icon, {box.center().x - iconSize / 2, box.center().y - iconSize / 2, iconSize, iconSize},
                        color);
        paintFocusRing(*this, canvas, box, box.width / 2);
    }

protected:
    bool enabled() const override {
        auto& w = widgetAs<IconButton>();
        return w.enabled && bool(w.onPressed);
    }
    std::string accessibleName() const override { return widgetAs<IconButton>().accessibleName; }
    void activate() override {
        // Copied for the same reason as in the labelled button: the call may replace the widget
        // that owns the function.
        auto action = widgetAs<IconButton>().onPressed;
        action();
    }
    Size performLayout(const BoxConstraints& c) override {
        auto& w = widgetAs<IconButton>();
        float side = w.iconSize + 2 * w.padding;
        return c.constrain({side, side});
    }
};

}  // namespace

// The argument only selects the overload; the element reads its values later through widgetAs.
std::unique_ptr<Element> makeElement(const FilledButton&) {
    return std::make_unique<LabelButtonElement<FilledButton, ResolvedTheme::ButtonKind::filled>>();
}
std::unique_ptr<Element> makeElement(const OutlinedButton&) {
    return std::make_unique<LabelButtonElement<OutlinedButton, ResolvedTheme::ButtonKind::outlined>>();
}
std::unique_ptr<Element> makeElement(const IconButton&) { return std::make_unique<IconButtonElement>(); }

}  // namespace ui
