/*
 * Finds word boundaries in UTF-8 text and reduces text to one line. Positions are byte offsets,
 * moved a whole code point at a time, and words are runs of one character class.
 */
#include "core/text_util.h"

#include <algorithm>

#include "ui/text/utf8.h"

namespace ui::text {
namespace {

enum class CharClass { space, word, punctuation };

CharClass classify(char32_t c) {
    // The no-break space (0xA0) and ideographic space (0x3000) must be tested here, or the 0x80
    // rule below would make them word characters.
    if (c == ' ' || c == '\t' || c == 0xA0 || c == 0x3000) return CharClass::space;
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80) {
        return CharClass::word;
    }
    return CharClass::punctuation;
}

CharClass classAt(std::string_view s, std::size_t i) { return classify(decodeCodePoint(s, i).codePoint); }

}  // namespace

std::size_t nextWordStart(std::string_view s, std::size_t i) {
    if (i >= s.size()) return s.size();
    CharClass start = classAt(s, i);
    // In "ab, cd", 0 leads to 2, the comma, and 2 leads past the space to 4.
    if (start != CharClass::space) {
        while (i < s.size() && classAt(s, i) == start) i = nextCodePoint(s, i);
    }
    while (i < s.size() && classAt(s, i) == CharClass::space) i = nextCodePoint(s, i);
    return i;
}

std::size_t prevWordStart(std::string_view s, std::size_t i) {
    // Spaces before the position are skipped first: in "ab, cd", 4 goes back to 3, then over the
    // comma to 2.
    i = std::min(i, s.size());
    while (i > 0 && classAt(s, previousCodePoint(s, i)) == CharClass::space) i = previousCodePoint(s, i);
    if (i == 0) return 0;
    CharClass cls = classAt(s, previousCodePoint(s, i));
    while (i > 0 && classAt(s, previousCodePoint(s, i)) == cls) i = previousCodePoint(s, i);
    return i;
}

std::pair<std::size_t, std::size_t> wordAround(std::string_view s, std::size_t i) {
    if (s.empty()) return {0, 0};
    // A position at or past the end counts as the last character.
    if (i >= s.size()) i = previousCodePoint(s, s.size());
    CharClass cls = classAt(s, i);
    std::size_t begin = i, end = nextCodePoint(s, i);
    // Punctuation is taken one character at a time, while words and spaces extend both ways.
    if (cls == CharClass::punctuation) return {begin, end};
    while (begin > 0 && classAt(s, previousCodePoint(s, begin)) == cls) begin = previousCodePoint(s, begin);
    while (end < s.size() && classAt(s, end) == cls) end = nextCodePoint(s, end);
    return {begin, end};
}

std::string singleLine(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        // Line breaks vanish without a space, but a tab becomes one: "a\nb\tc" gives "ab c". Bytes
        // of multibyte characters are 0x80 or more, so they pass unchanged.
        if (c < 0x20 || c == 0x7F) {
            if (c == '\t') out.push_back(' ');
            continue;
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

}  // namespace ui::text
