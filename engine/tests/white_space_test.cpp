#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ui/text/white_space.h"

namespace {

TEST(WhiteSpace, TrimRemovesEveryUnicodeWhiteSpaceCharacterAtBothEnds) {
    // All 25 White_Space code points, in UTF-8.
    const std::string all =
        "\t\n\v\f\r \u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A"
        "\u2028\u2029\u202F\u205F\u3000";
    EXPECT_EQ(ui::trimWhiteSpace(all + "a b" + all), "a b");
    EXPECT_EQ(ui::trimWhiteSpace(all), "");
    EXPECT_EQ(ui::trimWhiteSpace(""), "");
}

TEST(WhiteSpace, LookAlikesAndMalformedBytesAreKept) {
    struct Case {
        std::string_view text;
        std::string_view trimmed;
    };
    const Case cases[] = {
        {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not White_Space
        {"\uFEFFx\uFEFF", "\uFEFFx\uFEFF"},  // nor is the byte-order mark
        {"\xC2 x \xA0", "\xC2 x \xA0"},      // halves of U+00A0 are not spaces
        {" \xE3\x80 ", "\xE3\x80"},          // a truncated U+3000
        {"x \xE2\x80 \t", "x \xE2\x80"},      // trailing ASCII after a truncated sequence
        {"x\xE2\x80\xA8\xE2 ", "x\xE2\x80\xA8\xE2"},  // U+2028, then a lone lead byte
        {"a\u2003b \u2003 \u3000\t ", "a\u2003b"},  // ASCII and wider spaces mixed at the end
    };
    for (const auto& c : cases) EXPECT_EQ(ui::trimWhiteSpace(c.text), c.trimmed) << c.text;
}

TEST(WhiteSpace, EcmaScriptSpaceAddsTheByteOrderMarkAndDropsNextLine) {
    EXPECT_TRUE(ui::isEcmaScriptSpace(0xFEFF));
    EXPECT_FALSE(ui::isWhiteSpace(0xFEFF));
    EXPECT_FALSE(ui::isEcmaScriptSpace(0x0085));
    EXPECT_TRUE(ui::isWhiteSpace(0x0085));
    EXPECT_EQ(ui::trimStart("\uFEFF\u00A0 x ", ui::isEcmaScriptSpace), "x ");
    EXPECT_EQ(ui::trimEnd(" x\u0085\uFEFF", ui::isEcmaScriptSpace), " x\u0085");
}

}  // namespace
