#include "ui/text/white_space.h"

#include "ui/text/utf8.h"

namespace ui {

bool isWhiteSpace(char32_t c) noexcept {
    switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool isEcmaScriptSpace(char32_t c) noexcept {
    if (c == 0x0085) return false;
    return c == 0xFEFF || isWhiteSpace(c);
}

std::string_view trimStart(std::string_view text, SpaceTest isSpace) noexcept {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const DecodedCodePoint d = decodeCodePoint(text, pos);
        if (d.malformed || !isSpace(d.codePoint)) break;
        pos += d.length;
    }
    return text.substr(pos);
}

std::string_view trimEnd(std::string_view text, SpaceTest isSpace) noexcept {
    // An ASCII byte is a code point of its own wherever it stands (it is
    // never taken as a continuation byte, even after malformed bytes), so a
    // line that ends in ASCII is trimmed from its end; almost every line
    // does. Decoding the part before the trailing ASCII spaces on its own
    // gives what decoding it in the whole text gives: a sequence cut at its
    // end would have met an ASCII byte there and been malformed either way.
    while (!text.empty() && static_cast<unsigned char>(text.back()) < 0x80) {
        if (!isSpace(static_cast<unsigned char>(text.back()))) return text;
        text.remove_suffix(1);
    }
    // Forward scan: going backwards through malformed UTF-8 cannot tell
    // where a code point starts. Input here is a line or a field's text.
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodedCodePoint d = decodeCodePoint(text, pos);
        pos += d.length;
        if (d.malformed || !isSpace(d.codePoint)) end = pos;
    }
    return text.substr(0, end);
}

std::string_view trimWhiteSpace(std::string_view text) noexcept { return trimEnd(trimStart(text)); }

}  // namespace ui
