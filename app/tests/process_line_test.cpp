#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <string>
#include <vector>

#include "features/installer/data/install_service.h"
#include "ui/text/white_space.h"

namespace kavro {
namespace {

TEST(SanitizeProcessLine, CleansWhatConsoleAndLogOutputLeaveBehind) {
    struct Case {
        std::string in, out;
    };
    // Inputs with a NUL inside carry an explicit length, since a std::string made from a bare
    // literal ends at the first NUL. The control characters are split over short literals because
    // a hex escape takes in every hex digit after it: \x01b would be one character.
    const Case cases[] = {
        {"[OK] Service started", "[OK] Service started"},
        {"  [OK] leading blanks stay", "  [OK] leading blanks stay"},
        {"[INFO] trailing blanks and CR go \t \r", "[INFO] trailing blanks and CR go"},
        {"\u00ff\u00fe[INFO] after the byte-order pair", "[INFO] after the byte-order pair"},
        // UTF-16LE read byte by byte in a single-byte code page.
        {std::string("\u00ff\u00fe[\0O\0K\0]\0 \0d\0o\0n\0e\0\r\0", 25), "[OK] done"},
        {std::string("\0[FAIL] NUL left over after a line break", 41), "[FAIL] NUL left over after a line break"},
        {"a\x01" "b\x08" "c\x0b" "d\x0c" "e\x0e" "f\x1f" "g\x7f", "abcdefg\x7f"},
        {"tab\tinside and a\rCR inside", "tab\tinside and a\rCR inside"},
        {"no-break and ideographic spaces\u00a0\u3000\u2028", "no-break and ideographic spaces"},
        {"byte-order mark at the end\ufeff", "byte-order mark at the end"},
        {"\ufeffbyte-order mark at the start", "\ufeffbyte-order mark at the start"},
        {"unicode — kept ü", "unicode — kept ü"},
        // The pair is removed before the controls, so a pair split by a NUL stays.
        {std::string("\u00ff\0\u00fe", 5), "\u00ff\u00fe"},
        {"", ""},
        {" \t\r", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitizeProcessLine(c.in), c.out) << "input: " << c.in;
}

TEST(SanitizeProcessLine, RemovesWholeEscapeSequencesAndKeepsTheTag) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"\x1b[31m[FAIL] reason", "[FAIL] reason"},
        {"\x1b[1;31m[FAIL]\x1b[0m access denied\x1b[K", "[FAIL] access denied"},
        {"\x1b[?25l[INFO] cursor hidden\x1b[?25h", "[INFO] cursor hidden"},
        {"\x1b[38;2;255;0;0m[OK] true colour", "[OK] true colour"},
        {"\x1b]0;Window title\x07[INFO] after a title", "[INFO] after a title"},
        {"\x1b]8;;https://example.com\x1b\\link\x1b]8;;\x1b\\ text", "link text"},
        {"\x1b(B\x1b=\x1b" "7[OK] two-character ones", "[OK] two-character ones"},
        // U+009B, the 8-bit CSI, as decoded text holds it.
        {"\u009b31m[FAIL] C1 introducer", "[FAIL] C1 introducer"},
        // Not complete sequences: only the ESC goes, the text stays.
        {"\x1b[31", "[31"},
        {"\x1b]0;title without an end", "]0;title without an end"},
        {"\x1b[\x01m text", "[m text"},
        {"ends with ESC\x1b", "ends with ESC"},
        // Latin-1 letters and signs that share the lead byte stay.
        {"\u00a3 \u00e9 \u00c2\u009c kept", "\u00a3 \u00e9 \u00c2\u009c kept"},
        {"\u00ff\u00fe\x1b[32m[OK] after the pair", "[OK] after the pair"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitizeProcessLine(c.in), c.out) << "input: " << c.in;
}

// MultiByteToWideChar fails on a length of 0, so empty text is accepted before the call. With
// MB_ERR_INVALID_CHARS it also returns 0 for a malformed sequence.
bool isValidUtf8(const std::string& s) {
    return s.empty() ||
           MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0) > 0;
}

bool isSubsequence(const std::string& part, const std::string& whole) {
    std::size_t i = 0;
    // Taking the earliest match is enough: for "ac" in "abc", i becomes 1 at a, stays at b and
    // becomes 2 at c.
    for (char c : whole)
        if (i < part.size() && part[i] == c) ++i;
    return i == part.size();
}

TEST(SanitizeProcessLine, GeneratedLinesKeepTheInvariants) {
    // The fixed seed makes a reported round reproducible.
    std::mt19937 rng(1223);
    const std::vector<std::string> pieces = {"a", "[OK]", " ", "\t", "\r", std::string(1, '\0'), "\x01", "\x1f",
                                             "\u00ff", "\u00fe", "\u00ff\u00fe", "\u00a0", "\ufeff", "—", "\x0b"};
    for (int round = 0; round < 20000; ++round) {
        std::string in;
        for (std::size_t n = rng() % 12; n > 0; --n) in += pieces[rng() % pieces.size()];
        const std::string out = sanitizeProcessLine(in);
        ASSERT_TRUE(isValidUtf8(out)) << "round " << round;
        ASSERT_TRUE(isSubsequence(out, in)) << "only removes, round " << round;
        // As plain char, the bytes of "—" could be negative and count as controls.
        for (unsigned char c : out) ASSERT_FALSE(c < 0x20 && c != '\t' && c != '\r' && c != '\n') << "round " << round;
        ASSERT_EQ(ui::trimEnd(out, [](char32_t c) noexcept { return c == 0xFEFF || ui::isWhiteSpace(c); }).size(),
                  out.size())
            << "no trailing white space, round " << round;
        // Text without any of the removed characters passes unchanged.
        if (in.find_first_of(std::string("\0\x01\x1f\x0b\xc3", 5)) == std::string::npos &&
            in.find("\ufeff") == std::string::npos) {
            // The \xc3 in the condition is the first UTF-8 byte of both U+00FF and U+00FE, so it
            // keeps out the pair and its halves; a no-break space (C2 A0) still gets here.
            ASSERT_EQ(out, std::string(ui::trimEnd(in))) << "round " << round;
        }
    }
}

}  // namespace
}  // namespace kavro
