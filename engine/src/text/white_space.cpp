#include "ui/text/white_space.h"

namespace ui {

namespace {

struct Decoded {
    char32_t codePoint;
    std::size_t length;  // bytes taken, at least 1
};

constexpr char32_t replacement = 0xFFFD;

// Decodes the code point that starts at `pos`. A malformed sequence (stray
// continuation byte, truncated sequence, overlong form, surrogate, beyond
// U+10FFFF) yields U+FFFD for its first byte only, so decoding goes on with
// the next byte.
Decoded decodeAt(std::string_view s, std::size_t pos) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return {lead, 1};

    std::size_t length;
    char32_t cp;
    char32_t min;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return {replacement, 1};
    }
    if (pos + length > s.size()) return {replacement, 1};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return {replacement, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {replacement, 1};
    return {cp, length};
}

}  // namespace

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
        const Decoded d = decodeAt(text, pos);
        if (d.codePoint == replacement || !isSpace(d.codePoint)) break;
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
        const Decoded d = decodeAt(text, pos);
        pos += d.length;
        if (d.codePoint == replacement || !isSpace(d.codePoint)) end = pos;
    }
    return text.substr(0, end);
}

std::string_view trimWhiteSpace(std::string_view text) noexcept { return trimEnd(trimStart(text)); }

std::size_t utf16Length(std::string_view utf8) noexcept {
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const Decoded d = decodeAt(utf8, pos);
        pos += d.length;
        units += d.codePoint > 0xFFFF ? 2 : 1;
    }
    return units;
}

}  // namespace ui
