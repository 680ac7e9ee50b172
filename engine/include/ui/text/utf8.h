#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/export.h"

// Text inside the engine, the host, the plug-ins and the app is UTF-8 in
// std::string; UTF-16 exists only at Win32 calls.
namespace ui {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// UTF-8 to UTF-16 and back for Win32 calls. Malformed input never fails a
// conversion: it becomes U+FFFD, because the text we convert comes from
// files and other programs. How many U+FFFD a broken UTF-8 sequence gives is
// the system's choice (MultiByteToWideChar's).
UI_API std::wstring toWide(std::string_view utf8);
UI_API std::string fromWide(std::wstring_view utf16);
// The same, but nothing at all when `utf16` holds an unpaired surrogate: for
// text that must arrive exactly or not at all, such as a command-line
// argument that names a file.
UI_API std::optional<std::string> fromWideStrict(std::wstring_view utf16);

// Bytes that continue a sequence (10xxxxxx) never start a code point.
constexpr bool isContinuationByte(char byte) noexcept { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

struct DecodedCodePoint {
    char32_t codePoint = kReplacementCharacter;
    // Bytes taken, at least 1. For a malformed sequence, its "maximal
    // subpart": a lead byte and the continuation bytes that could still
    // have completed it, or a stray byte on its own.
    std::size_t length = 1;
    // A malformed sequence decodes to U+FFFD; the text may hold a U+FFFD of
    // its own, which is not malformed.
    bool malformed = true;
};

// Decodes the code point that starts at byte `at` (< utf8.size()). Overlong
// forms, surrogates and code points above U+10FFFF are malformed, found at
// the first byte that makes them impossible; the offending byte is not part
// of the malformed sequence, so decoding goes on there.
UI_API DecodedCodePoint decodeCodePoint(std::string_view utf8, std::size_t at) noexcept;

// Decodes bytes that should be UTF-8 into valid UTF-8: every malformed
// sequence (see decodeCodePoint) becomes one U+FFFD, so the number of
// replacements does not depend on how the bytes were chunked as long as
// chunks end at line ends.
UI_API std::string decodeUtf8Lenient(std::span<const std::uint8_t> bytes);
// The same, appended to `out`: for a reader that decodes chunk after chunk
// into a string it keeps.
UI_API void appendUtf8Lenient(std::string& out, std::span<const std::uint8_t> bytes);
inline std::string decodeUtf8Lenient(std::string_view bytes) {
    return decodeUtf8Lenient({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// The number of UTF-16 code units the text has: code points above U+FFFF
// count two. Each byte of a malformed sequence counts one, as if each
// decoded to its own U+FFFD.
UI_API std::size_t utf16Length(std::string_view utf8) noexcept;

// Caret positions. A code point starts at every byte that is not a
// continuation byte; a stray continuation byte belongs to the code point
// before it, so these never stop inside a sequence, whatever the bytes.
// The byte offset of the next / previous code point start.
UI_API std::size_t nextCodePoint(std::string_view utf8, std::size_t at) noexcept;
UI_API std::size_t previousCodePoint(std::string_view utf8, std::size_t at) noexcept;
// The number of code points in utf8[0, end).
UI_API std::size_t codePointCount(std::string_view utf8, std::size_t end = std::string_view::npos) noexcept;
// The byte offset of the n-th code point; the end when there are fewer.
UI_API std::size_t offsetOfCodePoint(std::string_view utf8, std::size_t n) noexcept;

}  // namespace ui
