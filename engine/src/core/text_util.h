#pragma once

// Editing helpers private to the engine's widget code: moving through text
// by words, and cleaning up what a single-line field takes. Moving by code
// points is in ui/text/utf8.h.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace ui::text {

// Word moves as text editors make them: Ctrl+Right goes to the start of the
// next word, Ctrl+Left to the start of this or the previous word.
std::size_t nextWordStart(std::string_view s, std::size_t i);
std::size_t prevWordStart(std::string_view s, std::size_t i);
// The word (or run of spaces, or single punctuation mark) around i.
std::pair<std::size_t, std::size_t> wordAround(std::string_view s, std::size_t i);

// Drops line breaks and other control characters and turns tabs into
// spaces: a single-line field takes a pasted key that arrived with a
// trailing line break, or wrapped over two lines, as one piece.
std::string singleLine(std::string_view s);

}  // namespace ui::text
