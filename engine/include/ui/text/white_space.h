#pragma once

#include <string_view>

#include "ui/export.h"

namespace ui {

// White space in UTF-8 text. All functions work on code points, so the
// no-break spaces, the ideographic space and the Unicode line separators
// count as much as ASCII blanks do. Malformed UTF-8 bytes are never white
// space.

// The Unicode White_Space property: U+0009–U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
UI_API bool isWhiteSpace(char32_t c) noexcept;

// What `\s` matches in an ECMAScript regular expression: White_Space without
// U+0085, plus U+FEFF (the byte-order mark).
UI_API bool isEcmaScriptSpace(char32_t c) noexcept;

using SpaceTest = bool (*)(char32_t) noexcept;

// `text` without the characters at its start (or end) for which `isSpace`
// holds. The result is a view into `text`.
UI_API std::string_view trimStart(std::string_view text, SpaceTest isSpace = isWhiteSpace) noexcept;
UI_API std::string_view trimEnd(std::string_view text, SpaceTest isSpace = isWhiteSpace) noexcept;

// Both ends trimmed of Unicode White_Space.
UI_API std::string_view trimWhiteSpace(std::string_view text) noexcept;

}  // namespace ui
