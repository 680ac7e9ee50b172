#pragma once

// UTF-8 helpers private to the engine's widget code: moving through text by
// characters and words. Conversions at the Win32 boundary are in
// ui/io/text.h.

#include <cstddef>
#include <string>
#include <string_view>

namespace ui::text {

// Byte offset of the next / previous character boundary (code point).
std::size_t nextChar(std::string_view s, std::size_t i);
std::size_t prevChar(std::string_view s, std::size_t i);
// Number of characters (code points) in s[0, end).
std::size_t charCount(std::string_view s, std::size_t end = std::string_view::npos);
// Byte offset of the n-th character.
std::size_t offsetOfChar(std::string_view s, std::size_t n);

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
