/*
 * Moves through UTF-8 text by code points and by words, with byte offsets in and out. The word
 * functions step with nextChar and prevChar and compare character classes, so from a character
 * boundary they never stop inside a character. Offsets past the end are cut to the size.
 */
#include "core/text_util.h"

#include <algorithm>

namespace ui::text {
namespace {

// Bytes of the form 10xxxxxx continue a character; every other byte starts one.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

enum class CharClass { space, word, punctuation };

// Decodes the code point at i (lenient: a stray byte counts as itself).
char32_t decodeAt(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // The mask keeps the lead byte's payload bits. For C3 A9, extra is 1: C3 & 1F = 3, then 3 << 6
    // | 29 gives E9, the letter é.
    char32_t cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < s.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

CharClass classify(char32_t c) {
    if (c == ' ' || c == '\t' || c == 0xA0 || c == 0x3000) return CharClass::space;
    // Beyond ASCII, everything except the two spaces above counts as a word character, so accented
    // letters do not split words.
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80) {
        return CharClass::word;
    }
    return CharClass::punctuation;
}

CharClass classAt(std::string_view s, std::size_t i) { return classify(decodeAt(s, i)); }

}  // namespace

std::size_t nextChar(std::string_view s, std::size_t i) {
    if (i >= s.size()) return s.size();
    ++i;
    while (i < s.size() && isContinuation(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}

std::size_t prevChar(std::string_view s, std::size_t i) {
    if (i == 0) return 0;
    if (i > s.size()) return s.size();
    --i;
    while (i > 0 && isContinuation(static_cast<unsigned char>(s[i]))) --i;
    return i;
}

std::size_t charCount(std::string_view s, std::size_t end) {
    end = std::min(end, s.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (!isContinuation(static_cast<unsigned char>(s[i]))) ++n;
    }
    return n;
}

std::size_t offsetOfChar(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    while (n > 0 && i < s.size()) {
        i = nextChar(s, i);
        --n;
    }
    return i;
}

// Skips the run at i, then the spaces after it. In "foo, bar" it goes from 0 to 3, as the comma is
// a class of its own, and from 3 to 5.
std::size_t nextWordStart(std::string_view s, std::size_t i) {
    if (i >= s.size()) return s.size();
    CharClass start = classAt(s, i);
    if (start != CharClass::space) {
        while (i < s.size() && classAt(s, i) == start) i = nextChar(s, i);
    }
    while (i < s.size() && classAt(s, i) == CharClass::space) i = nextChar(s, i);
    return i;
}

// Skips spaces to the left first, then one run: in "foo bar" 6 leads to 4, and 4 leads to 0.
std::size_t prevWordStart(std::string_view s, std::size_t i) {
    i = std::min(i, s.size());
    while (i > 0 && classAt(s, prevChar(s, i)) == CharClass::space) i = prevChar(s, i);
    if (i == 0) return 0;
    CharClass cls = classAt(s, prevChar(s, i));
    while (i > 0 && classAt(s, prevChar(s, i)) == cls) i = prevChar(s, i);
    return i;
}

std::pair<std::size_t, std::size_t> wordAround(std::string_view s, std::size_t i) {
    if (s.empty()) return {0, 0};
    // At the end of the text the last character counts as the one meant.
    if (i >= s.size()) i = prevChar(s, s.size());
    CharClass cls = classAt(s, i);
    std::size_t begin = i, end = nextChar(s, i);
    if (cls == CharClass::punctuation) return {begin, end};
    while (begin > 0 && classAt(s, prevChar(s, begin)) == cls) begin = prevChar(s, begin);
    while (end < s.size() && classAt(s, end) == cls) end = nextChar(s, end);
    return {begin, end};
}

std::string singleLine(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        // Bytes from 0x80 up pass unchanged, which keeps multi-byte characters whole.
        if (c < 0x20 || c == 0x7F) {
            if (c == '\t') out.push_back(' ');
            continue;
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

}  // namespace ui::text
