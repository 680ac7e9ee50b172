/*
 * Converts between UTF-8 and the UTF-16 of Windows, and measures and steps through UTF-8 text. The
 * conversions go through the Win32 API, while decodeCodePoint() is the strict decoder under the
 * lenient copy and the UTF-16 length. The stepping and counting functions only tell continuation
 * bytes from others and validate nothing, so on malformed text they may stop at other places than
 * the decoder: for E0 80 it reports two malformed bytes, one at a time, where nextCodePoint()
 * passes both.
 */
#include "ui/text/utf8.h"

#include <windows.h>

#include <algorithm>

namespace ui {

namespace {

// Both calls of WideCharToMultiByte; nothing when the flags make it refuse
// the text.
std::optional<std::string> toUtf8(std::wstring_view utf16, DWORD flags) {
    // The API rejects a length of zero, and its 0 would read as a failure below.
    if (utf16.empty()) return std::string();
    const int units = static_cast<int>(utf16.size());
    // Without a buffer the call only measures. The explicit length keeps a terminator out of the
    // count.
    const int n = WideCharToMultiByte(CP_UTF8, flags, utf16.data(), units, nullptr, 0, nullptr, nullptr);
    if (n == 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    if (WideCharToMultiByte(CP_UTF8, flags, utf16.data(), units, out.data(), n, nullptr, nullptr) == 0) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

std::wstring toWide(std::string_view utf8) {
    if (utf8.empty()) return {};
    // With no flags, malformed input becomes U+FFFD instead of failing the call.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// A failure gives an empty string, just as empty input does; fromWideStrict() tells the two apart.
std::string fromWide(std::wstring_view utf16) { return toUtf8(utf16, 0).value_or(std::string()); }

std::optional<std::string> fromWideStrict(std::wstring_view utf16) {
    // WC_ERR_INVALID_CHARS turns an unpaired surrogate into a failure
    // instead of a silent U+FFFD.
    return toUtf8(utf16, WC_ERR_INVALID_CHARS);
}

// The offset must lie inside the text, since the lead byte is read unchecked.
DecodedCodePoint decodeCodePoint(std::string_view utf8, std::size_t at) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(utf8[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) return {lead, 1, false};
    // The ranges of the second byte exclude overlong forms, surrogates and
    // code points above U+10FFFF, so that those are malformed at the first
    // byte that makes them impossible.
    std::size_t need = 0;
    std::uint8_t lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead == 0xE0) {
        need = 2, lower = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        need = 2;
    } else if (lead == 0xED) {
        need = 2, upper = 0x9F;
    } else if (lead == 0xF0) {
        need = 3, lower = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        need = 3;
    } else if (lead == 0xF4) {
        need = 3, upper = 0x8F;
    } else {
        // Callers advance by the length, so this default result must have one above zero or their
        // loops would never end.
        return {};  // a stray continuation byte, or a lead byte no sequence has
    }
    // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for 1, 2 or 3
    // further bytes. E2 82 AC starts with 2, becomes 0x82 and ends as 0x20AC.
    char32_t codePoint = lead & (0x7F >> (need + 1));
    std::size_t next = at + 1;
    for (std::size_t k = 0; k < need; ++k, ++next) {
        if (next >= utf8.size() || byte(next) < lower || byte(next) > upper) {
            // The offending byte is not consumed, as it may start a sequence of its own: E2 82 41
            // gives a malformed length of 2, and the 41 is then read as a letter.
            return {kReplacementCharacter, next - at, true};
        }
        codePoint = codePoint << 6 | (byte(next) & 0x3F);
        // Only the second byte has a narrowed range.
        lower = 0x80, upper = 0xBF;
    }
    return {codePoint, next - at, false};
}

std::string decodeUtf8Lenient(std::span<const std::uint8_t> bytes) {
    std::string out;
    appendUtf8Lenient(out, bytes);
    return out;
}

void appendUtf8Lenient(std::string& out, std::span<const std::uint8_t> bytes) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Enough for well-formed text; replacements can need more, as one bad byte becomes three. The
    // input must not point into the output string, whose buffer may move here.
    out.reserve(out.size() + text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<std::uint8_t>(text[i]) < 0x80) {
            // Most text is ASCII: a run of it is copied at once.
            std::size_t j = i + 1;
            while (j < text.size() && static_cast<std::uint8_t>(text[j]) < 0x80) ++j;
            out.append(text.substr(i, j - i));
            i = j;
            continue;
        }
        const DecodedCodePoint d = decodeCodePoint(text, i);
        out.append(d.malformed ? kReplacement : text.substr(i, d.length));
        i += d.length;
    }
}

std::size_t utf16Length(std::string_view utf8) noexcept {
    std::size_t units = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        const DecodedCodePoint d = decodeCodePoint(utf8, at);
        at += d.length;
        // A code point above U+FFFF takes a surrogate pair. A malformed stretch counts one unit
        // for each of its bytes, not one for the whole stretch.
        units += d.malformed ? d.length : d.codePoint > 0xFFFF ? 2 : 1;
    }
    return units;
}

std::size_t nextCodePoint(std::string_view utf8, std::size_t at) noexcept {
    if (at >= utf8.size()) return utf8.size();
    ++at;
    while (at < utf8.size() && isContinuationByte(utf8[at])) ++at;
    return at;
}

// From offset 3, just after the three bytes of E2 82 AC, this goes back to 0. An offset past the
// end is only brought back to the end.
std::size_t previousCodePoint(std::string_view utf8, std::size_t at) noexcept {
    if (at == 0) return 0;
    if (at > utf8.size()) return utf8.size();
    --at;
    while (at > 0 && isContinuationByte(utf8[at])) --at;
    return at;
}

// Counts the code points that start before the end offset, so one cut by it is included: for 61 E2
// 82 AC and an end of 2 the result is 2.
std::size_t codePointCount(std::string_view utf8, std::size_t end) noexcept {
    end = std::min(end, utf8.size());
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.begin() + static_cast<std::ptrdiff_t>(end),
                      [](char byte) { return !isContinuationByte(byte); }));
}

// Stops at the end of the text when it has fewer than n code points.
std::size_t offsetOfCodePoint(std::string_view utf8, std::size_t n) noexcept {
    std::size_t at = 0;
    while (n > 0 && at < utf8.size()) {
        at = nextCodePoint(utf8, at);
        --n;
    }
    return at;
}

}  // namespace ui
