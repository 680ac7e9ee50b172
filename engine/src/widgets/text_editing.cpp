/*
 * Holds an editable text with its selection, both ends as byte offsets into UTF-8, and tells
 * listeners after a change. Edits by selection end in replaceSelection, and caret movement ends in
 * setSelection, which also repairs offsets. Deleting at a bare caret first selects what is to go
 * and then replaces it with nothing. Text and selection are both updated before listeners run, so
 * they see a matching pair.
 */
#include "ui/widgets/text_editing.h"

#include "core/text_util.h"
#include "ui/text/utf8.h"
#include "widgets/text_element.h"

namespace ui {

TextEditingController::TextEditingController(std::string text)
    : _text(std::move(text)), _selection(TextSelection::collapsed(_text.size())) {}

void TextEditingController::setText(std::string text) {
    _text = std::move(text);
    _selection = TextSelection::collapsed(_text.size());
    notify();
}

void TextEditingController::setSelection(TextSelection selection) {
    setSelectionQuietly(selection);
    notify();
}

// Stores the selection without telling listeners; setSelection adds the notification.
void TextEditingController::setSelectionQuietly(TextSelection s) {
    // Keep both ends inside the text and on character boundaries.
    auto fix = [&](std::size_t i) {
        // Limited first, so the loop below reads no byte past the end. In "aé", three bytes long,
        // offset 2 lies inside the é and moves back to 1, while 9 becomes 3.
        i = std::min(i, _text.size());
        while (i > 0 && i < _text.size() && isContinuationByte(_text[i])) --i;
        return i;
    };
    _selection = {fix(s.base), fix(s.extent)};
}

int TextEditingController::addListener(std::function<void()> listener) {
    // Ids count up and are not handed out again on removal, so removing a listener twice does not
    // hit a newer one.
    int id = _nextListener++;
    _listeners.emplace_back(id, std::move(listener));
    return id;
}

void TextEditingController::removeListener(int id) {
    std::erase_if(_listeners, [id](auto& l) { return l.first == id; });
}

void TextEditingController::notify() {
    // Listeners may add or remove listeners while they run, which would invalidate a loop over the
    // member itself. One removed during the round is still called in it.
    auto copy = _listeners;
    for (auto& [id, listener] : copy) listener();
}

void TextEditingController::replaceSelection(std::string_view inserted) {
    std::size_t b = _selection.begin(), e = _selection.end();
    _text.replace(b, e - b, inserted);
    // The caret lands behind the inserted text: replacing bytes 2 to 5 with "xy" puts it at 4.
    // With a collapsed selection this is a plain insertion.
    _selection = TextSelection::collapsed(b + inserted.size());
    notify();
}

void TextEditingController::deleteBackward(bool word) {
    if (_selection.isCollapsed()) {
        std::size_t at = _selection.extent;
        if (at == 0) return;
        // In an obscured text a word deletion takes everything before the caret, since stopping at
        // a word start would reveal where the hidden words are.
        std::size_t from = word ? (_obscured ? 0 : text::prevWordStart(_text, at)) : previousCodePoint(_text, at);
        // Set directly and not through setSelection, so listeners hear of the deletion once and
        // never see this temporary selection.
        _selection = {from, at};
    }
    replaceSelection({});
}

void TextEditingController::deleteForward(bool word) {
    if (_selection.isCollapsed()) {
        std::size_t at = _selection.extent;
        // At the end there is nothing to delete, and listeners are not called.
        if (at >= _text.size()) return;
        std::size_t to = word ? (_obscured ? _text.size() : text::nextWordStart(_text, at)) : nextCodePoint(_text, at);
        _selection = {at, to};
    }
    replaceSelection({});
}

std::string TextEditingController::selectedText() const {
    return _text.substr(_selection.begin(), _selection.end() - _selection.begin());
}

void TextEditingController::move(Move move, bool extend) {
    std::size_t at = _selection.extent;
    // Left or right without extending first drops a selection at its near edge, without a further
    // step: from 2 to 5, left goes to 2 and right to 5. Other moves start from the extent.
    if (!extend && !_selection.isCollapsed() && (move == Move::charLeft || move == Move::charRight)) {
        at = move == Move::charLeft ? _selection.begin() : _selection.end();
        setSelection(TextSelection::collapsed(at));
        return;
    }
    switch (move) {
        case Move::charLeft: at = previousCodePoint(_text, at); break;
        case Move::charRight: at = nextCodePoint(_text, at); break;
        case Move::wordLeft: at = _obscured ? 0 : text::prevWordStart(_text, at); break;
        case Move::wordRight: at = _obscured ? _text.size() : text::nextWordStart(_text, at); break;
        case Move::home: at = 0; break;
        case Move::end: at = _text.size(); break;
    }
    // Extending keeps the base fixed, so repeated moves can shrink the selection to nothing and
    // grow it again on the other side.
    setSelection(extend ? TextSelection{_selection.base, at} : TextSelection::collapsed(at));
}

void TextEditingController::selectAll() { setSelection({0, _text.size()}); }

TextSelection clickSelection(std::string_view text, TextSelection current, std::size_t at, int clickCount,
                             Modifiers modifiers) {
    // Higher counts keep the whole text selected, so clicking on quickly does not fall back to a
    // caret.
    if (clickCount >= 3) return {0, text.size()};
    if (clickCount == 2) {
        auto [begin, end] = text::wordAround(text, at);
        return {begin, end};
    }
    // Shift counts only for a single click; the multiple clicks above ignore both it and the
    // current selection.
    if (has(modifiers, Modifiers::shift)) return {current.base, at};
    return TextSelection::collapsed(at);
}

}  // namespace ui
