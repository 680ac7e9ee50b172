#include <gtest/gtest.h>

#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "features/installer/domain/install_config.h"
#include "features/installer/domain/install_state.h"

namespace kavro {
namespace {

TEST(InstallLogLine, ParseClassifiesByTheTagAtTheFirstCharacter) {
    struct Case {
        std::string raw;
        LogLevel level;
    };
    // A tag counts only when it is complete, in upper case and at position 0; no blank has to
    // follow it. `[FAILED]` is plain because its sixth character is `E` where the tag has its
    // closing bracket, and in `[FAIL] bad [OK]` the later tag has no say.
    const Case cases[] = {
        {"[OK]", LogLevel::ok},
        {"[OK] Service started", LogLevel::ok},
        {"[INFO]Copying", LogLevel::info},
        {"[FAIL] bad [OK]", LogLevel::fail},
        {"[FAIL]", LogLevel::fail},
        {" [OK] indented", LogLevel::plain},
        {"[ok] lower case", LogLevel::plain},
        {"[INFO lower", LogLevel::plain},
        {"[FAILED] more letters", LogLevel::plain},
        {"Plain line [OK]", LogLevel::plain},
        {"", LogLevel::plain},
    };
    for (const auto& c : cases) {
        const InstallLogLine line = InstallLogLine::parse(c.raw);
        EXPECT_EQ(line.level, c.level) << c.raw;
        EXPECT_EQ(line.text, c.raw);  // nothing removed, tag kept
    }
}

// One message serves every malformed domain, whatever rule it breaks; only a missing or blank
// domain has a different one.
const std::string formatMessage = "Enter a valid domain, e.g. acme.pbx.kavro.example";

TEST(InstallConfig, ValidateDomain) {
    struct Case {
        std::optional<std::string_view> value;
        std::optional<std::string> message;
    };
    // 253 characters, the longest DNS name.
    const std::string longName = std::string(120, 'a') + "." + std::string(124, 'b') + ".example";
    const Case cases[] = {
        {"acme.pbx.kavro.example", std::nullopt},
        {"  Acme.PBX.Kavro.EXAMPLE \t", std::nullopt},
        {"\u00A0\u3000acme.example\u2028\n", std::nullopt},
        {"a.b", std::nullopt},
        {"a-1.b--2.c", std::nullopt},
        {std::string_view(longName), std::nullopt},
        {std::nullopt, "PBX Domain is required"},
        {"", "PBX Domain is required"},
        {" \u00A0\u2003\r\n", "PBX Domain is required"},
        {"localhost", formatMessage},
        {"-acme.example", formatMessage},
        {"acme-.example", formatMessage},
        {"acme.-example", formatMessage},
        {"acme..example", formatMessage},
        {"acme.example.", formatMessage},
        {".acme.example", formatMessage},
        {"acme_corp.example", formatMessage},
        {"https://acme.example", formatMessage},
        {"acme.example/path", formatMessage},
        {"acme example.com", formatMessage},
        {"acme.example\nevil.example", formatMessage},
        {"b\u00FCcher.example", formatMessage},  // non-ASCII letters never match
        {"\u212Acme.example", formatMessage},    // KELVIN SIGN would match k in a Unicode-aware icase
        // Control characters left inside after trimming, NUL included.
        {std::string_view("acme\0.example", 13), formatMessage},
        {std::string_view("acme.example\0", 13), formatMessage},
        {"acme.ex\x01" "ample", formatMessage},
        {"acme.\x1f" "example", formatMessage},
        {"acme.example\x7f", formatMessage},
        {"acme.exa\tmple", formatMessage},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstallConfig::validateDomain(c.value), c.message) << c.value.value_or("<absent>");
    EXPECT_EQ(InstallConfig::exampleDomain, "acme.pbx.kavro.example");
    EXPECT_EQ(InstallConfig::validateDomain(InstallConfig::exampleDomain), std::nullopt);
}

// Names far longer than any DNS name, as a long paste gives them, are checked
// by the same rules, in one pass and without deep recursion.
TEST(InstallConfig, ValidateDomainOfAnyLength) {
    // Every row below contains this string or manyLabels, and both are far beyond 253 characters,
    // so each row takes the path for long names.
    const std::string big(100000, 'a');
    // One `a` and 20000 times `.B1` give 60001 characters in 20001 labels: many short labels,
    // where `big` is a single long one.
    const std::string manyLabels = [] {
        std::string s = "a";
        for (int i = 0; i < 20000; ++i) s += ".B1";
        return s;
    }();
    // The row owns its text, because values such as big + ".a" are temporaries that are gone once
    // the table is built.
    struct Case {
        std::string value;
        std::optional<std::string> message;
    };
    // These rows repeat the rules of the table for short names: trimming, either case, hyphens
    // inside a label only, at least two labels, none of them empty, and ASCII letters only. A rule
    // changed for one length has to be changed for the other.
    const Case cases[] = {
        {" " + big + "-x.Example\u00A0", std::nullopt},
        {manyLabels, std::nullopt},
        {big + ".a", std::nullopt},
        {big, formatMessage},
        {big + ".", formatMessage},
        {big + "..b", formatMessage},
        {"-" + big + ".b", formatMessage},
        {big + "-.b", formatMessage},
        {big + ".b-", formatMessage},
        {big + "_.b", formatMessage},
        {big + "\u00FC.b", formatMessage},
        {big + "/x.b", formatMessage},
        {manyLabels + ".", formatMessage},
    };
    // Only the last 12 bytes are printed, to keep 100000 characters out of the output. A row
    // shorter than that would make size() - 12 wrap round, and substr would throw when the row
    // fails.
    for (const auto& c : cases)
        EXPECT_EQ(InstallConfig::validateDomain(c.value), c.message) << c.value.substr(c.value.size() - 12);
}

TEST(InstallConfig, ValidateAuthKey) {
    const std::string tooShort = "Auth key looks too short — paste the full key";
    // Kept alive for the table: a view of a temporary would dangle.
    const std::string longKey(5000, 'k');
    struct Case {
        std::optional<std::string_view> value;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"  1234567  ", tooShort},
        {"\u00A012345678\u00A0", std::nullopt},
        {"12345678", std::nullopt},
        {"1234 678", std::nullopt},  // inner blanks are characters like any other
        {"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9", tooShort},  // 14 bytes, 7 code units
        {"\U0001F511\U0001F511\U0001F511\U0001F511", std::nullopt},  // 4 characters, 8 code units
        {"\U0001F511\U0001F511\U0001F511x", tooShort},              // 7 code units
        {std::string_view(longKey), std::nullopt},
        {std::nullopt, "Tunnel Auth Key is required"},
        {"", "Tunnel Auth Key is required"},
        {"\t \u3000", "Tunnel Auth Key is required"},
        // Control characters left inside after trimming, NUL included: a NUL
        // would cut the key short on its way to the service.
        {std::string_view("kv-1234\0" "5678", 12), tooShort},
        {std::string_view("kv-12345678\0", 12), tooShort},
        {std::string_view("\0kv-12345678", 12), tooShort},
        {"kv-1234\x01" "5678", tooShort},
        {"kv-1234\x1b[31m5678", tooShort},
        {"kv-1234\x7f" "5678", tooShort},
        {"kv-1234\r\n5678", tooShort},
        {"kv-1234\t5678", tooShort},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstallConfig::validateAuthKey(c.value), c.message) << c.value.value_or("<absent>");
}

// Only the ends are trimmed: the blank inside `Key 1234` stays, and the domain is not put into
// lower case although validation accepts either case.
TEST(InstallConfig, FromInputTrimsBothFieldsAndKeepsCase) {
    EXPECT_EQ(InstallConfig::fromInput(" Acme.Example\u00A0", "\tKey 1234\r\n"),
              (InstallConfig{.pbxDomain = "Acme.Example", .authKey = "Key 1234"}));
}

// Each field differs from its default, so a copy that loses one cannot pass for a correct one.
// Each call builds a fresh value, which lets a test compare an object it has used with an
// untouched one.
InstallState failedState() {
    return InstallState{
        .phase = InstallPhase::failure,
        .log = InstallLog{InstallLogLine::parse("[FAIL] x")},
        .progress = 0.4,
        .statusText = "Installation failed",
        .errorMessage = "x",
        .exitCode = 3,
    };
}

TEST(InstallState, InitialStateIsTheDefault) {
    const InstallState initial;
    EXPECT_EQ(initial.phase, InstallPhase::idle);
    EXPECT_TRUE(initial.log.empty());
    EXPECT_EQ(initial.progress, 0.0);
    EXPECT_EQ(initial.statusText, "Preparing…");
    EXPECT_EQ(initial.errorMessage, std::nullopt);
    EXPECT_EQ(initial.exitCode, std::nullopt);
}

// The status text has to be given at every copy; the other fields are optional and keep their old
// value when left out.
TEST(InstallState, CopyWithReplacesOnlyWhatIsGiven) {
    const InstallState old = failedState();

    InstallState expected = old;
    expected.statusText = "new";
    EXPECT_EQ(old.copyWith("new"), expected);
    // An explicit nullopt means the same as leaving the field out, so copyWith cannot clear an
    // error message or an exit code. That takes a new InstallState.
    EXPECT_EQ(old.copyWith("new", {.errorMessage = std::nullopt, .exitCode = std::nullopt}), expected);

    const InstallLog log{InstallLogLine::parse("a"), InstallLogLine::parse("[OK] b")};
    // The exit code 0 is a value like any other here: it must replace the old 3 and not be taken
    // for an absent one.
    const InstallState all = old.copyWith("s", {.phase = InstallPhase::running,
                                                .log = log,
                                                .progress = 0.9,
                                                .errorMessage = "e",
                                                .exitCode = 0});
    EXPECT_EQ(all, (InstallState{.phase = InstallPhase::running,
                                 .log = log,
                                 .progress = 0.9,
                                 .statusText = "s",
                                 .errorMessage = "e",
                                 .exitCode = 0}));
    EXPECT_EQ(old, failedState());  // the original is untouched
}

TEST(InstallLog, AppendingLinesAllAtOnceGivesTheLogThatAppendingThemOneByOneGives) {
    const InstallLog one = InstallLog{}.append(InstallLogLine::parse("1"));
    const InstallLog two = one.append(InstallLogLine::parse("2"));
    // Every number divisible by 3 gets a tag, so the levels are mixed: texts(3, 3) gives `[OK] 3`,
    // `4` and `5`.
    const auto texts = [](int from, int count) {
        std::vector<std::string> out;
        for (int i = from; i < from + count; ++i) out.push_back((i % 3 ? "" : "[OK] ") + std::to_string(i));
        return out;
    };
    struct Case {
        const char* name;
        InstallLog base;
        std::vector<std::string> lines;
        bool sharesTheBase;  // appended to the newest view: no copy
    };
    // The order of the rows matters. The second row needs `two` to be the newest view still, which
    // holds because the first row appends nothing; after the second row, `two` is an older log,
    // and a further row that expects sharing needs a base of its own. `one` has been an older log
    // since `two` was made from it.
    const Case cases[] = {
        {"nothing", two, {}, true},
        {"past two chunk boundaries", two, texts(3, 2100), true},
        {"onto an older log, which branches off", one, texts(100, 3), false},
        {"onto the empty log", InstallLog{}, texts(0, 2), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<InstallLogLine> lines;
        for (const auto& text : c.lines) lines.push_back(InstallLogLine::parse(text));
        // `lines` is given away here, so the checks below use c.lines.
        const InstallLog all = c.base.appendAll(std::move(lines));
        // Made after `all`, so these branch off the base.
        InstallLog byOne = c.base;
        for (const auto& text : c.lines) byOne = byOne.append(InstallLogLine::parse(text));
        EXPECT_EQ(all, byOne);
        ASSERT_EQ(all.size(), c.base.size() + c.lines.size());
        if (!c.base.empty()) {
            // Equal addresses mean that the first line is shared, different ones that it was
            // copied. The result is compared with the flag, so a needless copy fails as much as an
            // unexpected sharing. An empty base has no first line, hence the guard, and its flag
            // is not used.
            EXPECT_EQ(all[0].text.data() == c.base[0].text.data(), c.sharesTheBase);
        }
        // Checked after every row, since an append that wrote over shared lines would show in
        // these two older logs.
        EXPECT_EQ(one.size(), 1u);
        EXPECT_EQ(two.size(), 2u);
        EXPECT_EQ(two.back().text, "2");
    }
}

TEST(InstallLog, EveryLogKeepsExactlyItsOwnLines) {
    InstallLog empty;
    const InstallLog one = empty.append(InstallLogLine::parse("1"));
    const InstallLog two = one.append(InstallLogLine::parse("2"));
    // A view refers to text that the log stores. It is kept through all the appends below to show
    // that growth does not move that text.
    const InstallLogLineView first = one[0];

    // Past several chunk boundaries and text blocks: earlier logs and the
    // lines read from them must not notice.
    InstallLog many = two;
    // Starts at 3 because `two` already holds `1` and `2`, so the line at index i has the text i +
    // 1.
    for (int i = 3; i <= 5000; ++i) many = many.append(InstallLogLine::parse(std::to_string(i)));

    EXPECT_TRUE(empty.empty());
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(first.text.data(), one[0].text.data());
    EXPECT_EQ(first.text, "1");
    EXPECT_EQ(two[0].text.data(), many[0].text.data());  // the prefix is shared, not copied
    EXPECT_EQ(two.back().text, "2");
    ASSERT_EQ(many.size(), 5000u);
    for (std::size_t i = 0; i < many.size(); ++i) ASSERT_EQ(many[i].text, std::to_string(i + 1));

    // Texts past the end of a block of text, and one longer than a block.
    const std::string longText(300'000, 'x');
    InstallLog longer = many.append(InstallLogLine::parse(longText));
    // 3000 lines of 100 letters add another 300000 bytes. The letter changes with each line and
    // repeats after 26, so lines mixed up with their neighbours are noticed.
    for (int i = 0; i < 3000; ++i) longer = longer.append(InstallLogLine::parse(std::string(100, char('a' + i % 26))));
    // 5000 numbered lines, the long one and 3000 short ones.
    ASSERT_EQ(longer.size(), 8001u);
    EXPECT_EQ(longer[5000].text, longText);
    // The short lines begin at index 5001, behind the long one at 5000, so 5001 holds `a`, 5002
    // `b`, and 5027 `a` again.
    for (std::size_t i = 5001; i < longer.size(); ++i) {
        ASSERT_EQ(longer[i].text, std::string(100, char('a' + (i - 5001) % 26)));
    }
    EXPECT_EQ(first.text, "1");
    EXPECT_EQ(many.back().text, "5000");

    // Appending to an older log branches off; the newer one is unchanged.
    const InstallLog branch = one.append(InstallLogLine::parse("[FAIL] other"));
    // The place after `1` is already taken by the `2` that `two` and `many` read, so the branch
    // has to put its second line elsewhere.
    EXPECT_EQ(branch.size(), 2u);
    EXPECT_EQ(branch.back().text, "[FAIL] other");
    EXPECT_EQ(two.back().text, "2");
    EXPECT_EQ(many[1].text, "2");
    EXPECT_NE(branch, two);
    // Equality goes by the lines and not by shared storage: this log is built separately and still
    // equals the branch.
    EXPECT_EQ(branch, (InstallLog{InstallLogLine::parse("1"), InstallLogLine::parse("[FAIL] other")}));

    std::string joined;
    // Iteration stops at the log's own size, though the storage it shares goes on for thousands of
    // lines.
    for (const auto& line : two) joined += line.text;
    EXPECT_EQ(joined, "12");
}

}  // namespace
}  // namespace kavro
