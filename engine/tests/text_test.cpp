/*
 * Tests the two steps that turn raw bytes into text lines: decoding from the system's code page
 * and splitting at line ends. The splitter is checked first on fixed texts, then on generated
 * ones, where cutting the input into pieces must give the same lines as feeding it whole.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <string>
#include <vector>

#include "ui/io/text.h"
#include "ui/text/utf8.h"

namespace {

TEST(ActiveCodePage, DecodesAsciiUnchangedAndHighBytesLikeTheSystem) {
    const std::string ascii = "[OK] Service started";
    EXPECT_EQ(ui::decodeActiveCodePage(ui::bytesOf(ascii)), ascii);
    const std::uint8_t high[] = {0xFF, 0xFE};
    wchar_t expected[4];
    // The expected text comes from the system call itself, so the test holds under whichever code
    // page is active. With an explicit input length no terminator is written, hence the view over
    // n characters.
    int n = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(high), 2, expected, 4);
    EXPECT_EQ(ui::decodeActiveCodePage(high), ui::fromWide(std::wstring_view(expected, n)));
    // Under the usual Western code page these are the two characters that
    // UTF-16 output shows up as when read byte by byte.
    if (GetACP() == 1252) {
        EXPECT_EQ(ui::decodeActiveCodePage(high), "\u00ff\u00fe");
    }
}

// Feeds the text in pieces that end at the given offsets, which must ascend, then the remainder.
// Without cuts the whole text goes in as one piece. The call to finish comes last because it hands
// over a line that has no terminator.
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
    auto rest = splitter.finish();
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}

TEST(LineSplitter, SplitsAtLfCrAndCrLfAndKeepsTheLastUnterminatedLine) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(splitAll("a\nb\r\nc\rd", {}), (Lines{"a", "b", "c", "d"}));
    EXPECT_EQ(splitAll("a\r\n\r\nb\n\n", {}), (Lines{"a", "", "b", ""}));
    // CR, CR LF and LF are three line ends here, each closing an empty line.
    EXPECT_EQ(splitAll("\r\r\n\n", {}), (Lines{"", "", ""}));
    // A CR LF pair cut between two reads is still one line end.
    EXPECT_EQ(splitAll("one\r\ntwo", {4}), (Lines{"one", "two"}));
    EXPECT_EQ(splitAll("", {}), Lines{});
    // UTF-16LE bytes as a single-byte reader sees them.
    EXPECT_EQ(splitAll(std::string("a\0\r\0\n\0b\0", 8), {}),
              (Lines{std::string("a\0", 2), std::string("\0", 1), std::string("\0b\0", 3)}));
}

TEST(LineSplitter, GeneratedChunkingNeverChangesTheLines) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(7);
    const char alphabet[] = {'x', 'y', '\r', '\n', ' ', '\0'};
    for (int round = 0; round < 5000; ++round) {
        std::string text(rng() % 40, ' ');
        for (char& c : text) c = alphabet[rng() % sizeof alphabet];
        std::vector<std::size_t> cuts;
        // The first cut is at 0, so a non-empty text also starts with an empty read; the pieces
        // after it are 1 to 5 bytes long.
        for (std::size_t at = 0; at < text.size(); at += 1 + rng() % 5) cuts.push_back(at);
        auto whole = splitAll(text, {});
        ASSERT_EQ(splitAll(text, cuts), whole) << "round " << round;
        // Every content byte arrives, and no terminator does.
        std::size_t content = 0, lineBytes = 0;
        for (char c : text) content += c != '\r' && c != '\n';
        for (const auto& line : whole) {
            lineBytes += line.size();
            ASSERT_EQ(line.find_first_of("\r\n"), std::string::npos);
        }
        ASSERT_EQ(lineBytes, content) << "round " << round;
    }
}

}  // namespace
