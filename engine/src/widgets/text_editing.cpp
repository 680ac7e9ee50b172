#include "ui/widgets/text_editing.h"

#include "core/text_util.h"
#include "ui/text/utf8.h"
#include "widgets/text_element.h"

namespace ui {

TextEditingController::TextEditingController(std::string text)
    : text_(std::move(text)), selection_(TextSelection::collapsed(text_.size())) {}

void TextEditingController::setText(std::string text) {
    text_ = std::move(text);
    selection_ = TextSelection::collapsed(text_.size());
    notify();
}

void TextEditingController::setSelection(TextSelection selection) {
    setSelectionQuietly(selection);
    notify();
}

void TextEditingController::setSelectionQuietly(TextSelection s) {
    // Keep both ends inside the text and on character boundaries.
    auto fix = [&](std::size_t i) {
        i = std::min(i, text_.size());
        while (i > 0 && i < text_.size() && isContinuationByte(text_[i])) --i;
        return i;
    };
    selection_ = {fix(s.base), fix(s.extent)};
}

int TextEditingController::addListener(std::function<void()> listener) {
    int id = nextListener_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void TextEditingController::removeListener(int id) {
    std::erase_if(listeners_, [id](auto& l) { return l.first == id; });
}

void TextEditingController::notify() {
    auto copy = listeners_;
    for (auto& [id, listener] : copy) listener();
}

void TextEditingController::replaceSelection(std::string_view inserted) {
    std::size_t b = selection_.begin(), e = selection_.end();
    text_.replace(b, e - b, inserted);
    selection_ = TextSelection::collapsed(b + inserted.size());
    notify();
}

void TextEditingController::deleteBackward(bool word) {
    if (selection_.isCollapsed()) {
        std::size_t at = selection_.extent;
        if (at == 0) return;
        std::size_t from = word ? (obscured_ ? 0 : text::prevWordStart(text_, at)) : previousCodePoint(text_, at);
        selection_ = {from, at};
    }
    replaceSelection({});
}

void TextEditingController::deleteForward(bool word) {
    if (selection_.isCollapsed()) {
        std::size_t at = selection_.extent;
        if (at >= text_.size()) return;
        std::size_t to = word ? (obscured_ ? text_.size() : text::nextWordStart(text_, at)) : nextCodePoint(text_, at);
        selection_ = {at, to};
    }
    replaceSelection({});
}

std::string TextEditingController::selectedText() const {
    return text_.substr(selection_.begin(), selection_.end() - selection_.begin());
}

void TextEditingController::move(Move move, bool extend) {
    std::size_t at = selection_.extent;
    if (!extend && !selection_.isCollapsed() && (move == Move::charLeft || move == Move::charRight)) {
        at = move == Move::charLeft ? selection_.begin() : selection_.end();
        setSelection(TextSelection::collapsed(at));
        return;
    }
    switch (move) {
        case Move::charLeft: at = previousCodePoint(text_, at); break;
        case Move::charRight: at = nextCodePoint(text_, at); break;
        case Move::wordLeft: at = obscured_ ? 0 : text::prevWordStart(text_, at); break;
        case Move::wordRight: at = obscured_ ? text_.size() : text::nextWordStart(text_, at); break;
        case Move::home: at = 0; break;
        case Move::end: at = text_.size(); break;
    }
    setSelection(extend ? TextSelection{selection_.base, at} : TextSelection::collapsed(at));
}

void TextEditingController::selectAll() { setSelection({0, text_.size()}); }

TextSelection clickSelection(std::string_view text, TextSelection current, std::size_t at, int clickCount,
                             Modifiers modifiers) {
    if (clickCount >= 3) return {0, text.size()};
    if (clickCount == 2) {
        auto [begin, end] = text::wordAround(text, at);
        return {begin, end};
    }
    if (has(modifiers, Modifiers::shift)) return {current.base, at};
    return TextSelection::collapsed(at);
}

}  // namespace ui
