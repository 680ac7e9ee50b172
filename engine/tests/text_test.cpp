/*
 * Checks the conversions from raw bytes to UTF-8 text and the splitting of a byte stream into
 * lines. Tables pin exact results for known input, and generated rounds check properties that must
 * hold for whatever bytes arrive. The generators have fixed seeds, so a failing round number can
 * be reproduced. Windows' own converter serves as the independent judge of validity and of the
 * active code page.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <string>
#include <vector>

#include "ui/io/text.h"

namespace {

// The three UTF-8 bytes of the replacement character, joined into the expected strings once per
// replacement.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

std::string decode(const std::string& bytes) { return ui::decodeUtf8Lenient(bytes); }

// Valid UTF-8 as Windows' strict decoder sees it.
bool isValidUtf8(const std::string& s) {
    // Empty text is answered here because MultiByteToWideChar fails on a length of 0. Without an
    // output buffer the call only counts, and with MB_ERR_INVALID_CHARS it returns 0 on a broken
    // sequence.
    return s.empty() ||
           MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0) > 0;
}

// One replacement stands for the longest run of bytes that could still begin a valid sequence. E2
// 80 before "z" is such a run and gives one. In E0 80 AF the 80 may not follow E0, so each of the
// three bytes gets its own.
TEST(Utf8Lenient, ReplacesEachMaximalSubpartOnce) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // In the last row F1 80 80, E1 80 and C2 are three cut-off sequences, hence three replacements
    // before "b"; the later continuation bytes stand alone and count singly.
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
        // Lengths run from 0 to 23, so empty input is covered too.
        std::string in(rng() % 24, '\0');
        // Two bytes in three come from the pool, the rest from the full range of 0 to 255.
        for (char& c : in) c = static_cast<char>(rng() % 3 ? pool[rng() % pool.size()] : rng() % 256);
        std::string out = decode(in);
        ASSERT_TRUE(isValidUtf8(out)) << "round " << round;
        // Valid input comes back unchanged; ASCII bytes are never swallowed.
        if (isValidUtf8(in)) {
            ASSERT_EQ(out, in);
        }
        // Bytes below 0x80 are never part of a multi-byte sequence, and the replacement character
        // has none, so the two counts must match exactly.
        std::size_t asciiIn = 0, asciiOut = 0;
        for (unsigned char c : in) asciiIn += c < 0x80;
        for (unsigned char c : out) asciiOut += c < 0x80;
        ASSERT_EQ(asciiIn, asciiOut) << "round " << round;
        // Cutting at an ASCII byte never changes the result.
        auto cut = in.find_first_of("a\n\r");
        if (cut != std::string::npos) {
            // An ASCII byte ends whatever sequence was open, so both halves decode on their own.
            // Elsewhere a cut could split a character: C3 and A9 decoded apart give two
            // replacements instead of one letter.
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

TEST(Utf16Conversion, RoundTripsAndReplacesLoneSurrogates) {
    const std::string text = "C:\\KavroProxy — ünïcode 😀";
    // The emoji lies outside the 16-bit range, so the round trip also covers a surrogate pair.
    EXPECT_EQ(ui::fromWide(ui::toWide(text)), text);
    EXPECT_EQ(ui::toWide("é"), std::wstring(L"\u00e9"));
    EXPECT_EQ(ui::fromWide(std::wstring(1, wchar_t(0xD800))), R);
    EXPECT_TRUE(ui::toWide("").empty());
}

TEST(ActiveCodePage, DecodesAsciiUnchangedAndHighBytesLikeTheSystem) {
    const std::string ascii = "[OK] Service started";
    EXPECT_EQ(ui::decodeActiveCodePage(ui::bytesOf(ascii)), ascii);
    const std::uint8_t high[] = {0xFF, 0xFE};
    wchar_t expected[4];
    // Asks the system for the expected text, so the test holds under different code pages. The
    // input length is explicit, so no terminator is written and n bounds the view.
    int n = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(high), 2, expected, 4);
    EXPECT_EQ(ui::decodeActiveCodePage(high), ui::fromWide(std::wstring_view(expected, n)));
    // Under the usual Western code page these are the two characters that
    // UTF-16 output shows up as when read byte by byte.
    if (GetACP() == 1252) {
        EXPECT_EQ(ui::decodeActiveCodePage(high), "\u00ff\u00fe");
    }
}

// Feeds the text in pieces that end at the given offsets, then the remainder, and collects the
// lines in order. The cuts must ascend and stay within the text; a cut at 0 feeds an empty piece.
// With {4}, "one\r\ntwo" arrives as "one\r" and "\ntwo".
std::vector<std::string> splitAll(const std::string& text, const std::vector<std::size_t>& cuts) {
    ui::LineSplitter splitter;
    std::vector<std::string> lines;
    std::size_t from = 0;
    auto feed = [&](std::size_t to) {
        auto part = splitter.feed(ui::bytesOf(std::string_view(text).substr(from, to - from)));
        lines.insert(lines.end(), part.begin(), part.end());
        from = to;
    };
    for (std::size_t cut : cuts) feed(cut);
    feed(text.size());
    // Only finish() can give up a last line that has no terminator.
    auto rest = splitter.finish();
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}

TEST(LineSplitter, SplitsAtLfCrAndCrLfAndKeepsTheLastUnterminatedLine) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(splitAll("a\nb\r\nc\rd", {}), (Lines{"a", "b", "c", "d"}));
    // The final "\n" ends the empty line before it and does not open another one.
    EXPECT_EQ(splitAll("a\r\n\r\nb\n\n", {}), (Lines{"a", "", "b", ""}));
    // Read as CR, CR LF, LF: three line ends, so three empty lines.
    EXPECT_EQ(splitAll("\r\r\n\n", {}), (Lines{"", "", ""}));
    // A CR LF pair cut between two reads is still one line end.
    EXPECT_EQ(splitAll("one\r\ntwo", {4}), (Lines{"one", "two"}));
    EXPECT_EQ(splitAll("", {}), Lines{});
    // UTF-16LE bytes as a single-byte reader sees them.
    EXPECT_EQ(splitAll(std::string("a\0\r\0\n\0b\0", 8), {}),
              (Lines{std::string("a\0", 2), std::string("\0", 1), std::string("\0b\0", 3)}));
}

TEST(LineSplitter, GeneratedChunkingNeverChangesTheLines) {
    std::mt19937 rng(7);
    const char alphabet[] = {'x', 'y', '\r', '\n', ' ', '\0'};
    for (int round = 0; round < 5000; ++round) {
        std::string text(rng() % 40, ' ');
        for (char& c : text) c = alphabet[rng() % sizeof alphabet];
        std::vector<std::size_t> cuts;
        // Steps of 1 to 5 bytes often fall between a CR and its LF. The first cut is at 0, so an
        // empty read comes first.
        for (std::size_t at = 0; at < text.size(); at += 1 + rng() % 5) cuts.push_back(at);
        auto whole = splitAll(text, {});
        ASSERT_EQ(splitAll(text, cuts), whole) << "round " << round;
        // Every content byte arrives, and no terminator does.
        std::size_t content = 0, lineBytes = 0;
        // Together with the search below, equal totals mean that the splitter drops the
        // terminators and nothing else.
        for (char c : text) content += c != '\r' && c != '\n';
        for (const auto& line : whole) {
            lineBytes += line.size();
            ASSERT_EQ(line.find_first_of("\r\n"), std::string::npos);
        }
        ASSERT_EQ(lineBytes, content) << "round " << round;
    }
}

}  // namespace
