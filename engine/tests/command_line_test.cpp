#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <random>
#include <string>
#include <vector>

#include "ui/io/command_line.h"
#include "ui/text/utf8.h"

namespace {

// What a program receives: the system's own splitting of the command line.
std::vector<std::string> split(const std::string& commandLine) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(ui::toWide(commandLine).c_str(), &argc);
    std::vector<std::string> out;
    for (int i = 0; i < argc; ++i) out.push_back(ui::fromWide(argv[i]));
    // Frees the array together with the strings in it, so they have to be copied out before this.
    LocalFree(argv);
    return out;
}

// The program path contains a blank, so it has to survive quoting as well. It comes first because
// the system splitter reads the first item by rules of its own.
void expectRoundTrip(const std::vector<std::string>& args) {
    const std::string program = "C:\\Program Files\\Kavro\\tool.exe";
    std::string line = ui::buildCommandLine(program, args);
    std::vector<std::string> expected = {program};
    expected.insert(expected.end(), args.begin(), args.end());
    ASSERT_EQ(split(line), expected) << "command line: " << line;
}

TEST(CommandLine, QuotesOnlyWhatNeedsQuotingAndEscapesTheRest) {
    // Both texts are C++ literals, so each backslash shows twice. One backslash before a quote (n
    // = 1) must come out as 2 * 1 + 1 = 3 backslashes and the quote.
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"-NoProfile", "-NoProfile"},
        {"C:\\KavroProxy\\run-elevated.ps1", "C:\\KavroProxy\\run-elevated.ps1"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"\"", "\"\\\"\""},
        {"trailing\\", "trailing\\"},             // no quotes, so the backslash is literal
        {"trailing \\", "\"trailing \\\\\""},     // doubled before the closing quote
        {"a\\\"b", "\"a\\\\\\\"b\""},             // backslash before a quote: 2n+1
        {"\\\\server\\share x", "\"\\\\server\\share x\""},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::quoteArgument(c.in), c.out) << "argument: " << c.in;
}

TEST(CommandLine, TableOfAwkwardArgumentsRoundTripsThroughTheSystemSplitter) {
    expectRoundTrip({"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", "C:\\KavroProxy\\run-elevated.ps1"});
    expectRoundTrip({""});
    // An empty argument that vanished would shift the ones after it, so the whole list is
    // compared.
    expectRoundTrip({"", "", "x", ""});
    expectRoundTrip({"pbx.example.com", "key with spaces", "-starts-with-dash", "it's"});
    expectRoundTrip({"\"quoted\"", "a\"b", "\"", "\"\"", "\\\"", "\\\\\""});
    expectRoundTrip({"ends\\", "ends\\\\", "ends \\", "ends \\\\", "\\", "\\\\", " \\"});
    expectRoundTrip({"\t", " ", "  two  blanks  ", "line\nfeed", "v\vtab"});
    expectRoundTrip({"ünïcødé — 😀", "C:\\Users\\O'Brien\\Downloads\\Setup.exe"});
    expectRoundTrip({"Stop-Service -Name 'KavroProxy' -Force -ErrorAction SilentlyContinue"});
}

TEST(CommandLine, GeneratedArgumentsRoundTripThroughTheSystemSplitter) {
    // The fixed seed gives the same arguments on every run, so a failure can be repeated.
    std::mt19937 rng(4242);
    const std::vector<std::string> pieces = {"a", "Z", " ", "\t", "\"", "\\", "\\\\", "-", "'", "é", "\n", "=", "/"};
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> args(1 + rng() % 5);
        for (auto& arg : args) {
            // Zero to nine pieces, so empty arguments turn up too. Quotes, blanks and backslashes
            // are frequent among the pieces, which makes runs of them likely.
            std::size_t n = rng() % 10;
            for (std::size_t i = 0; i < n; ++i) arg += pieces[rng() % pieces.size()];
        }
        expectRoundTrip(args);
        // A failed ASSERT leaves only expectRoundTrip, not this loop. Without this check, one
        // fault could be reported thousands of times.
        if (HasFatalFailure()) return;
    }
}

}  // namespace
