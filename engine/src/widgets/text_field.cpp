#include "ui/widgets/text_field.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "core/text_util.h"
#include "ui/accessibility/semantics.h"
#include "ui/async/event_loop.h"
#include "ui/async/timer.h"
#include "ui/core/pipeline.h"
#include "ui/render/canvas.h"
#include "ui/text/utf8.h"
#include "ui/widgets/text.h"
#include "ui/widgets/theme.h"
#include "widgets/text_element.h"

namespace ui {
namespace {

using namespace std::chrono_literals;

#ifndef SPI_GETCARETTIMEOUT
#define SPI_GETCARETTIMEOUT 0x2022
#endif

// How the caret blinks, as the user set it for every program: its half
// period (none when blinking is turned off), and for how long after the
// last key or click it blinks before it stays shown (the caret timeout).
struct CaretBlink {
    std::optional<Duration> halfPeriod;
    Duration timeout;
};

CaretBlink systemCaretBlink() {
    CaretBlink blink{500ms, 5000ms};
    UINT rate = GetCaretBlinkTime();
    if (rate == UINT(INFINITE)) blink.halfPeriod.reset();
    else if (rate > 0) blink.halfPeriod = std::chrono::milliseconds(rate);
    DWORD timeout = 0;
    if (SystemParametersInfoW(SPI_GETCARETTIMEOUT, 0, &timeout, 0) && timeout > 0) {
        blink.timeout = std::chrono::milliseconds(timeout);
    }
    return blink;
}

constexpr float kCaretWidth = 1;
// Space between the text and a suffix, and between a suffix and the border.
constexpr float kSuffixGap = 4;
// The bullet that stands for each hidden character (U+2022, three bytes).
constexpr std::string_view kBullet = "\xE2\x80\xA2";

enum MenuCommand { cut, copy, paste, selectAll };

class TextFieldElement final : public Element, public accessibility::AccessibleElement {
public:
    ~TextFieldElement() override { *_alive = false; }

    // --- accessibility ---
    void describeSemantics(accessibility::Semantics& s) const override {
        s.role = accessibility::Role::editableText;
        // Pages show a field's label as a text of its own above it; without
        // that name the hint is the best a reader can say.
        s.name = field().accessibleName.empty() ? field().hint : field().accessibleName;
        // A hidden text is never exposed, not even its length.
        if (field().obscureText) {
            s.states = s.states | accessibility::States::protectedText;
        } else {
            s.value = controller().text();
        }
        if (!field().enabled) s.states = s.states | accessibility::States::unavailable;
        if (_errorText) s.description = *_errorText;
        // The box, without the message under it (which is read on its own).
        if (_boxHeight > 0) s.bounds.height = _boxHeight;
    }
    bool setAccessibleValue(std::string_view value) override {
        if (!field().enabled) return false;
        std::string clean = text::singleLine(value);
        edit([&] {
            controller().selectAll();
            controller().replaceSelection(clean);
        });
        return true;
    }

    // --- tree ---
    void visitChildren(const std::function<void(Element&)>& visit) override {
        if (_suffix) visit(*_suffix);
        if (_error) visit(*_error);
    }

    bool wantsPointer() const override { return true; }
    CursorKind cursor() const override { return CursorKind::text; }
    bool isFocusable() const override { return field().enabled; }
    std::string shownText() const override { return display(); }

    void focusChanged(bool focused) override {
        if (focused && hasFocus() && pipelineRef().focusVisible()) controller().selectAll();
        restartBlink();
        markNeedsPaint();
    }

    // --- keyboard ---
    bool handleKey(const KeyEvent& e) override {
        using Move = TextEditingController::Move;
        auto& c = controller();
        bool ctrl = e.control(), shift = e.shift();
        if (e.alt()) return false;
        switch (e.key) {
            case KeyCode::left: c.move(ctrl ? Move::wordLeft : Move::charLeft, shift); break;
            case KeyCode::right: c.move(ctrl ? Move::wordRight : Move::charRight, shift); break;
            case KeyCode::home: c.move(Move::home, shift); break;
            case KeyCode::end: c.move(Move::end, shift); break;
            case KeyCode::backspace: edit([&] { c.deleteBackward(ctrl); }); break;
            case KeyCode::del:
                if (shift && !ctrl) {
                    runCommand(cut);
                } else {
                    edit([&] { c.deleteForward(ctrl); });
                }
                break;
            case KeyCode::insert:
                if (ctrl && !shift) runCommand(copy);
                else if (shift && !ctrl) runCommand(paste);
                else return false;
                break;
            case KeyCode::a:
                if (!ctrl) return false;
                runCommand(selectAll);
                break;
            case KeyCode::c:
                if (!ctrl) return false;
                runCommand(copy);
                break;
            case KeyCode::x:
                if (!ctrl) return false;
                runCommand(cut);
                break;
            case KeyCode::v:
                if (!ctrl) return false;
                runCommand(paste);
                break;
            case KeyCode::contextMenu: showMenu(caretPointInView()); break;
            case KeyCode::f10:
                if (!shift) return false;
                showMenu(caretPointInView());
                break;
            default: return false;
        }
        restartBlink();
        return true;
    }

    bool handleText(std::string_view typed) override {
        std::string clean = text::singleLine(typed);
        if (clean.empty()) return false;
        edit([&] { controller().replaceSelection(clean); });
        restartBlink();
        return true;
    }

    // --- mouse ---
    void handlePointer(const PointerEvent& e) override {
        if (!field().enabled) return;
        auto& c = controller();
        if (e.phase == PointerPhase::down) {
            pipelineRef().requestFocus(this, FocusRing::hidden);
            if (e.button == MouseButton::right) {
                showMenu(e.global);
                return;
            }
            if (e.button != MouseButton::left) return;
            // The words of a hidden text must not show: a double click
            // selects all of it.
            int clicks = e.clickCount == 2 && field().obscureText ? 3 : e.clickCount;
            c.setSelection(clickSelection(c.text(), c.selection(), indexAt(e.position), clicks, e.modifiers));
            _dragging = e.clickCount == 1;
            restartBlink();
        } else if (e.phase == PointerPhase::move && _dragging) {
            c.setSelection({c.selection().base, indexAt(e.position)});
        } else if (e.phase == PointerPhase::up) {
            _dragging = false;
        }
    }

    // --- paint ---
    void paint(Canvas& canvas, Point origin) override {
        const ResolvedTheme& t = themeOf(*this);
        const InputDecorationTheme& deco = t.data.inputDecoration;
        Rect box{origin.x, origin.y, size().width, _boxHeight};
        bool focused = hasFocus();
        if (deco.filled) canvas.fillRoundRect(box, borderFor(false, false).radius, *deco.fillColor);
        InputBorder border = borderFor(_errorText.has_value(), focused);
        if (border.width > 0) canvas.strokeRoundRect(box, border.radius, border.color, border.width);

        Rect area{origin.x + _textLeft, origin.y, _textWidth, _boxHeight};
        {
            ScopedClip clip(canvas, area);
            Point textOrigin{area.x - _scrollX, origin.y + _textTop};
            // The shown text is empty exactly when the text is (bullets
            // stand one for each character); no need to build it per frame.
            if (controller().text().empty()) {
                if (!field().hint.empty()) canvas.drawTextLayout(_hint, textOrigin);
            } else {
                TextSelection s = displaySelection();
                if (focused && !s.isCollapsed()) {
                    for (Rect r : _layout.selectionRects(s.begin(), s.end())) {
                        canvas.fillRect(r.translated(textOrigin.x, textOrigin.y), *t.colors().selection);
                    }
                }
                canvas.drawTextLayout(_layout, textOrigin);
            }
            if (focused && pipelineRef().windowFocused() && !_blink.isActive() && !_blinkDone) startBlinkTimer();
            if (focused && pipelineRef().windowFocused() && _blinkOn) {
                CaretRect caret = _layout.caretRect(displaySelection().extent);
                float height = _lineHeight;
                canvas.fillRect({textOrigin.x + caret.x, textOrigin.y, kCaretWidth, height}, style().color);
            }
        }
        if (_suffix) _suffix->paint(canvas, origin + _suffix->offset());
        if (_error) _error->paint(canvas, origin + _error->offset());
    }

protected:
    void didMount() override {
        attach();
        updateChild(_suffix, field().suffix);
        if (field().autofocus) pipelineRef().requestFocus(this, FocusRing::hidden);
    }

    void didUpdate(const Widget& oldWidget) override {
        if (oldWidget.as<TextField>()->controller != field().controller) {
            detach();
            attach();
        }
        controller().setObscured(field().obscureText);
        updateChild(_suffix, field().suffix);
        if (!field().enabled && hasFocus()) pipelineRef().clearFocus();
    }

    void willUnmount() override {
        detach();
        _blink.cancel();
        for (auto* child : {&_suffix, &_error}) {
            if (*child) {
                (*child)->unmount();
                child->reset();
            }
        }
    }

    Size performLayout(const BoxConstraints& c) override {
        const ResolvedTheme& t = themeOf(*this);
        const InputDecorationTheme& deco = t.data.inputDecoration;
        TextStyle textStyle = style();
        _layout = _textCache.get(display(), textStyle, {.wrap = TextWrap::noWrap});
        TextStyle hintStyle = textStyle;
        hintStyle.size = deco.hintStyle->size;
        hintStyle.weight = deco.hintStyle->weight;
        hintStyle.color = deco.hintStyle->color;
        _hint = _hintCache.get(field().hint, hintStyle, {.wrap = TextWrap::noWrap});
        _lineHeight = textStyle.lineHeight > 0 ? textStyle.size * textStyle.lineHeight
                                               : _lineCache.get("Ag", textStyle, {.wrap = TextWrap::noWrap}).size().height;

        float width = c.hasBoundedWidth() ? c.maxWidth : std::max(c.minWidth, 240.0f);
        Size suffixSize{};
        if (_suffix) suffixSize = _suffix->layout(BoxConstraints::loose({width, kInfinity}));
        _boxHeight = std::max(deco.contentPadding.vertical() + _lineHeight, suffixSize.height + 2 * kSuffixGap);
        _textTop = (_boxHeight - _lineHeight) / 2;
        _textLeft = deco.contentPadding.left;
        float textRight = _suffix ? width - kSuffixGap - suffixSize.width - kSuffixGap : width - deco.contentPadding.right;
        _textWidth = std::max(0.0f, textRight - _textLeft);
        if (_suffix) _suffix->setOffset({width - kSuffixGap - suffixSize.width, (_boxHeight - suffixSize.height) / 2});
        keepCaretVisible();

        // The validator runs on every layout of the field, that is after
        // every edit and every rebuild of its page.
        _errorText.reset();
        bool validate = field().autovalidateMode == AutovalidateMode::always ||
                        (field().autovalidateMode == AutovalidateMode::onUserInteraction && _interacted);
        if (validate && field().validator) _errorText = field().validator(controller().text());
        float height = _boxHeight;
        // The message is a Text of its own under the box, aligned with the
        // text above it.
        updateChild(_error, _errorText ? Widget(Text{*_errorText, *deco.errorStyle}) : Widget{});
        if (_error) {
            Size s = _error->layout({0, std::max(0.0f, width - deco.contentPadding.horizontal()), 0, kInfinity});
            _error->setOffset({deco.contentPadding.left, _boxHeight + deco.errorGap});
            height += deco.errorGap + s.height;
        }
        return c.constrain({width, height});
    }

private:
    const TextField& field() const { return widgetAs<TextField>(); }
    TextEditingController& controller() const { return field().controller ? *field().controller : *_own; }
    TextStyle style() const { return field().style.value_or(themeOf(*this).bodyMedium()); }

    void attach() {
        if (!field().controller && !_own) _own = std::make_unique<TextEditingController>();
        _listening = &controller();
        _listening->setObscured(field().obscureText);
        _listener = _listening->addListener([this] { markNeedsLayout(); });
    }
    void detach() {
        if (_listening) _listening->removeListener(_listener);
        _listening = nullptr;
    }

    // A user edit: runs it, then tells the owner. The first edit starts
    // validation on user interaction.
    template <class F>
    void edit(F change) {
        std::string before = controller().text();
        change();
        if (controller().text() == before) return;
        _interacted = true;
        markNeedsLayout();
        if (field().onChanged) {
            auto onChanged = field().onChanged;
            onChanged(controller().text());
        }
    }

    void runCommand(MenuCommand command) {
        auto& c = controller();
        auto& host = pipelineRef().host();
        switch (command) {
            case cut:
                if (field().obscureText || c.selection().isCollapsed()) return;
                host.setClipboardText(c.selectedText());
                edit([&] { c.replaceSelection({}); });
                break;
            case copy:
                if (field().obscureText || c.selection().isCollapsed()) return;
                host.setClipboardText(c.selectedText());
                break;
            case paste:
                if (auto pasted = host.clipboardText()) {
                    std::string clean = text::singleLine(*pasted);
                    edit([&] { c.replaceSelection(clean); });
                }
                break;
            case selectAll: c.selectAll(); break;
        }
    }

    void showMenu(Point at) {
        auto& c = controller();
        bool canCopy = !field().obscureText && !c.selection().isCollapsed();
        std::vector<MenuItem> items{{"Cut", canCopy},
                                    {"Copy", canCopy},
                                    {"Paste", true},
                                    {"Select All", !c.text().empty() && !(c.selection().begin() == 0 &&
                                                                          c.selection().end() == c.text().size())}};
        // The menu runs a modal loop; this field may be gone when it returns.
        auto alive = _alive;
        std::optional<int> chosen = pipelineRef().host().showContextMenu(at, items);
        if (!*alive || !chosen) return;
        runCommand(static_cast<MenuCommand>(*chosen));
    }

    // --- geometry ---
    std::string display() const {
        const std::string& t = controller().text();
        if (!field().obscureText) return t;
        std::string bullets;
        for (std::size_t n = codePointCount(t); n > 0; --n) bullets += kBullet;
        return bullets;
    }
    std::size_t toDisplay(std::size_t i) const {
        if (!field().obscureText) return i;
        return codePointCount(controller().text(), i) * kBullet.size();
    }
    std::size_t fromDisplay(std::size_t d) const {
        if (!field().obscureText) return d;
        return offsetOfCodePoint(controller().text(), d / kBullet.size());
    }
    TextSelection displaySelection() const {
        TextSelection s = controller().selection();
        return {toDisplay(s.base), toDisplay(s.extent)};
    }
    std::size_t indexAt(Point local) const {
        Point p{local.x - _textLeft + _scrollX, std::clamp(local.y - _textTop, 0.0f, _lineHeight - 1)};
        return fromDisplay(_layout.indexAtPoint(p));
    }
    Point caretPointInView() const {
        CaretRect caret = _layout.caretRect(displaySelection().extent);
        Point origin = globalOrigin();
        return {origin.x + _textLeft - _scrollX + caret.x, origin.y + _textTop + _lineHeight};
    }

    // Scrolls the text sideways so that the caret stays inside the field.
    void keepCaretVisible() {
        float full = _layout.widthIncludingTrailingSpace() + kCaretWidth;
        float caret = _layout.caretRect(displaySelection().extent).x;
        if (caret - _scrollX > _textWidth - kCaretWidth) _scrollX = caret - _textWidth + kCaretWidth;
        if (caret < _scrollX) _scrollX = caret;
        _scrollX = std::clamp(_scrollX, 0.0f, std::max(0.0f, full - _textWidth));
    }

    InputBorder borderFor(bool error, bool focused) const {
        const InputDecorationTheme& deco = themeOf(*this).data.inputDecoration;
        if (error) return focused ? *deco.focusedErrorBorder : *deco.errorBorder;
        return focused ? *deco.focusedBorder : *deco.enabledBorder;
    }

    // The caret shows at once after any key or click, then blinks for the
    // system's caret timeout and stays shown; the timer runs only while the
    // field has the focus and the caret blinks.
    void restartBlink() {
        startBlinkTimer();
        markNeedsPaint();
    }

    // An inactive window shows no caret, so its blink would only redraw the
    // window twice a second for nothing: the timer stops at its first tick
    // in an inactive window, and paint() starts it again once the window is
    // drawn active. Once the caret has blinked for the caret timeout (or
    // when blinking is off) it stays shown and nothing runs until the next
    // key or click.
    void startBlinkTimer() {
        _blinkOn = true;
        _blinkDone = false;
        _blink.cancel();
        if (!hasFocus()) return;
        CaretBlink how = systemCaretBlink();
        if (!how.halfPeriod) {
            _blinkDone = true;
            return;
        }
        TimePoint until = EventLoop::instance().now() + how.timeout;
        _blink = Timer::periodic(*how.halfPeriod, [this, until] {
            if (!pipelineRef().windowFocused()) {
                _blink.cancel();
                _blinkOn = true;
                return;
            }
            if (EventLoop::instance().now() >= until) {
                _blink.cancel();
                _blinkDone = true;
                if (!_blinkOn) {
                    _blinkOn = true;
                    markNeedsPaint();
                }
                return;
            }
            _blinkOn = !_blinkOn;
            markNeedsPaint();
        });
    }

    std::unique_ptr<TextEditingController> _own;
    TextEditingController* _listening = nullptr;
    int _listener = 0;
    std::unique_ptr<Element> _suffix;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

    std::unique_ptr<Element> _error;
    TextLayoutCache _textCache, _hintCache, _lineCache;
    TextLayout _layout, _hint;
    std::optional<std::string> _errorText;
    float _lineHeight = 0, _boxHeight = 0, _textTop = 0, _textLeft = 0, _textWidth = 0, _scrollX = 0;
    bool _interacted = false;
    bool _dragging = false;
    bool _blinkOn = true;
    // The caret has blinked its while and stays shown.
    bool _blinkDone = false;
    Timer _blink;
};

}  // namespace

std::unique_ptr<Element> makeElement(const TextField&) { return std::make_unique<TextFieldElement>(); }

}  // namespace ui
