#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/export.h"

namespace ui {

// A selection in UTF-8 byte offsets: `base` where it started, `extent`
// where it ends (the caret). Collapsed, it is just the caret.
struct TextSelection {
    std::size_t base = 0;
    std::size_t extent = 0;

    static constexpr TextSelection collapsed(std::size_t at) { return {at, at}; }
    constexpr std::size_t begin() const { return std::min(base, extent); }
    constexpr std::size_t end() const { return std::max(base, extent); }
    constexpr bool isCollapsed() const { return base == extent; }
    friend constexpr bool operator==(TextSelection, TextSelection) = default;
};

// The text of a text field and its selection, shared between the field and
// the component that owns it (which reads the text or sets it). Listeners
// hear every change, typed or set.
class UI_API TextEditingController {
public:
    explicit TextEditingController(std::string text = {});
    TextEditingController(const TextEditingController&) = delete;
    TextEditingController& operator=(const TextEditingController&) = delete;

    const std::string& text() const { return _text; }
    TextSelection selection() const { return _selection; }

    // Replaces the text; the caret goes to its end.
    void setText(std::string text);
    void setSelection(TextSelection selection);
    void clear() { setText({}); }

    int addListener(std::function<void()> listener);
    void removeListener(int id);

    // --- editing as the keyboard does it ---
    // Replaces the selection with `inserted` and puts the caret after it.
    void replaceSelection(std::string_view inserted);
    void deleteBackward(bool word);
    void deleteForward(bool word);
    std::string selectedText() const;

    enum class Move { charLeft, charRight, wordLeft, wordRight, home, end };
    // Moves the caret; with `extend` the selection's far end moves instead.
    // Without it, a selection collapses to its left or right end first.
    void move(Move move, bool extend);
    void selectAll();

    // Obscured fields move by whole text for word moves (the words of a
    // hidden text must not be revealed by where the caret stops).
    void setObscured(bool obscured) { _obscured = obscured; }

private:
    void notify();
    void setSelectionQuietly(TextSelection s);

    std::string _text;
    TextSelection _selection;
    bool _obscured = false;
    int _nextListener = 1;
    std::vector<std::pair<int, std::function<void()>>> _listeners;
};

}  // namespace ui
