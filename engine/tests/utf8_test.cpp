#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ui/io/text.h"
#include "ui/text/utf8.h"

namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

std::string decode(const std::string& bytes) { return ui::decodeUtf8Lenient(bytes); }

// Valid UTF-8 as Windows' strict decoder sees it.
bool isValidUtf8(const std::string& s) {
    return s.empty() ||
           MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0) > 0;
}

// Every reading of UTF-8 text on one table. Malformed rows have no UTF-16
// form: how many U+FFFD MultiByteToWideChar writes for them is the system's
// choice. In the code point column each malformed sequence is one U+FFFD;
// utf16Length counts each of its bytes, and caret stops skip continuation
// bytes whatever comes before them.
TEST(Utf8, ReadsConvertsAndStepsThroughText) {
    struct Case {
        const char* name;
        std::string utf8;
        std::optional<std::wstring> utf16;
        std::u32string codePoints;
        std::size_t utf16Length;
        std::size_t caretStops;
    };
    const Case cases[] = {
        {"empty", "", L"", U"", 0, 0},
        {"ASCII", "abc", L"abc", U"abc", 3, 3},
        {"2-byte sequences", "\xC3\xA9\xC3\xA9", L"\u00E9\u00E9", U"\u00E9\u00E9", 2, 2},
        {"3-byte sequence", "\xE2\x82\xAC", L"\u20AC", U"\u20AC", 1, 1},
        {"4-byte sequences are surrogate pairs", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", L"\xD83D\xDE00\xD83D\xDE00",
         U"\U0001F600\U0001F600", 4, 2},
        {"all of them in a path", "C:\\KavroProxy \xE2\x80\x94 \xC3\xBCn\xC3\xAF" "code \xF0\x9F\x98\x80",
         L"C:\\KavroProxy \u2014 \u00FCn\u00EFcode \xD83D\xDE00", U"C:\\KavroProxy \u2014 \u00FCn\u00EFcode \U0001F600",
         26, 25},
        {"a U+FFFD of the text's own", "\xEF\xBF\xBD", L"\uFFFD", U"\uFFFD", 1, 1},
        {"stray continuation byte", "a\x80z", std::nullopt, U"a\uFFFDz", 3, 2},
        {"truncated 3-byte sequence", "a\xE2\x82", std::nullopt, U"a\uFFFD", 3, 2},
        {"invalid lead byte, lone lead byte", "a\xFF\xC3", std::nullopt, U"a\uFFFD\uFFFD", 3, 3},
        {"overlong form", "\xC0\xAF", std::nullopt, U"\uFFFD\uFFFD", 2, 1},
        {"encoded surrogate", "\xED\xA0\x80", std::nullopt, U"\uFFFD\uFFFD\uFFFD", 3, 1},
        {"above U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, U"\uFFFD\uFFFD\uFFFD\uFFFD", 4, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::u32string codePoints;
        bool malformed = false;
        for (std::size_t at = 0; at < c.utf8.size();) {
            const ui::DecodedCodePoint d = ui::decodeCodePoint(c.utf8, at);
            if (d.malformed) {
                EXPECT_EQ(d.codePoint, ui::kReplacementCharacter);
            }
            malformed = malformed || d.malformed;
            codePoints += d.codePoint;
            at += d.length;
        }
        EXPECT_EQ(codePoints, c.codePoints);
        EXPECT_EQ(malformed, !c.utf16.has_value());
        EXPECT_EQ(ui::utf16Length(c.utf8), c.utf16Length);
        if (c.utf16) {
            EXPECT_EQ(ui::toWide(c.utf8), *c.utf16);
            EXPECT_EQ(ui::fromWide(*c.utf16), c.utf8);
            EXPECT_EQ(ui::fromWideStrict(*c.utf16), c.utf8);
            EXPECT_EQ(decode(c.utf8), c.utf8);
        }

        std::vector<std::size_t> forward{0};
        while (forward.back() < c.utf8.size()) forward.push_back(ui::nextCodePoint(c.utf8, forward.back()));
        std::vector<std::size_t> backward{c.utf8.size()};
        while (backward.back() > 0) backward.push_back(ui::previousCodePoint(c.utf8, backward.back()));
        EXPECT_EQ(std::vector<std::size_t>(backward.rbegin(), backward.rend()), forward);
        EXPECT_EQ(forward.size() - 1, c.caretStops);
        EXPECT_EQ(ui::codePointCount(c.utf8), c.caretStops);
        for (std::size_t n = 0; n < forward.size(); ++n) {
            EXPECT_EQ(ui::offsetOfCodePoint(c.utf8, n), forward[n]);
            EXPECT_EQ(ui::codePointCount(c.utf8, forward[n]), n);
        }
    }
}

// UTF-16 from Win32 calls: an unpaired surrogate becomes U+FFFD, or makes
// the strict conversion refuse the whole text.
TEST(Utf8, FromUtf16ReplacesOrRefusesUnpairedSurrogates) {
    struct Case {
        std::wstring utf16;
        std::string replaced;
        std::optional<std::string> strict;
    };
    const Case cases[] = {
        {L"", "", ""},
        {L"alpha", "alpha", "alpha"},
        {L"Gr\u00fc\u00dfe \u2192 \u2014", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x86\x92 \xe2\x80\x94",
         "Gr\xc3\xbc\xc3\x9f" "e \xe2\x86\x92 \xe2\x80\x94"},
        {L"\U0001F600", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},  // a surrogate pair
        {L"a\xD800z", "a" + R + "z", std::nullopt},               // unpaired high surrogate
        {L"a\xDC00z", "a" + R + "z", std::nullopt},               // unpaired low surrogate
        {L"\xD800", R, std::nullopt},
        {L"\xDE00\xD83D", R + R, std::nullopt},                   // a pair in the wrong order
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ui::fromWide(c.utf16), c.replaced) << c.replaced;
        EXPECT_EQ(ui::fromWideStrict(c.utf16), c.strict) << c.replaced;
    }
}

TEST(Utf8Lenient, ReplacesEachMaximalSubpartOnce) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"ascii", "plain [OK] text", "plain [OK] text"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80"},
        {"stray continuation bytes", "a\x80\x80z", "a" + R + R + "z"},
        {"truncated 3-byte sequence is one replacement", "a\xE2\x80z", "a" + R + "z"},
        {"truncated 4-byte sequence at the end", "a\xF0\x9F\x98", "a" + R},
        {"overlong 2-byte lead", "\xC0\xAF", R + R},
        {"overlong 3-byte form", "\xE0\x80\xAF", R + R + R},
        {"surrogate", "\xED\xA0\x80", R + R + R},
        {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"invalid lead bytes", "\xF5\xFF\xFE", R + R + R},
        {"lead byte followed by ascii", "\xC3(", R + "("},
        {"BOM is kept (callers strip it)", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
        {"Unicode's sample", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + R + R + R + "b" + R + "c" + R + R + "d"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.in), c.out) << c.name;
}

TEST(Utf8Lenient, GeneratedInputAlwaysDecodesToValidUtf8) {
    // Bytes weighted towards the interesting ranges: lead bytes, continuation
    // bytes and ASCII, so that broken and valid sequences mix.
    std::mt19937 rng(20240611);
    const std::vector<std::uint8_t> pool = {'a', '\n', '\r', 0x00, 0x7F, 0x80, 0xBF, 0xC2, 0xC3, 0xDF, 0xE0,
                                            0xE1, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xA0, 0x9F, 0x90, 0x8F};
    for (int round = 0; round < 20000; ++round) {
        std::string in(rng() % 24, '\0');
        for (char& c : in) c = static_cast<char>(rng() % 3 ? pool[rng() % pool.size()] : rng() % 256);
        std::string out = decode(in);
        ASSERT_TRUE(isValidUtf8(out)) << "round " << round;
        // Valid input comes back unchanged; ASCII bytes are never swallowed.
        if (isValidUtf8(in)) {
            ASSERT_EQ(out, in);
        }
        std::size_t asciiIn = 0, asciiOut = 0;
        for (unsigned char c : in) asciiIn += c < 0x80;
        for (unsigned char c : out) asciiOut += c < 0x80;
        ASSERT_EQ(asciiIn, asciiOut) << "round " << round;
        // Cutting at an ASCII byte never changes the result.
        auto cut = in.find_first_of("a\n\r");
        if (cut != std::string::npos) {
            ASSERT_EQ(decode(in.substr(0, cut)) + decode(in.substr(cut)), out) << "round " << round;
            // Appended piece by piece to text already there, as a reader
            // that keeps its string decodes.
            std::string kept = "kept ";
            ui::appendUtf8Lenient(kept, ui::bytesOf(in.substr(0, cut)));
            ui::appendUtf8Lenient(kept, ui::bytesOf(in.substr(cut)));
            ASSERT_EQ(kept, "kept " + out) << "round " << round;
        }
    }
}

}  // namespace
