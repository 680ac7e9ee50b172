/*
 * Checks how the process's command line becomes UTF-8 arguments, and which argument lists call for
 * a run without a window. The splitting is tested on a real command line: a parent test starts a
 * child with a chosen tail, the child prints what it read as hex lines, and the parent decodes and
 * compares them. The child half skips itself in an ordinary run and the parent tests skip inside a
 * child, so a child starts no further children. The window choice depends on the list alone and is
 * checked in-process from a table.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "test_support.h"

namespace {

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, so that a byte such as 0xC3 gives the indexes 12 and 3; as a negative char it
    // would index before the table.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhex(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// The arguments the child saw, after its own --gtest_filter argument.
std::vector<std::string> argumentsSeenByChild(const std::wstring& tail) {
    auto output = kavro_test::runChild(L"CommandLineChild.PrintArguments", tail);
    EXPECT_TRUE(output.has_value());
    std::vector<std::string> arguments;
    std::istringstream lines(output.value_or(""));
    for (std::string line; std::getline(lines, line);) {
        // Other output, such as the test framework's own lines, lacks the prefix. An empty
        // argument arrives as a bare "ARG " and still counts as one.
        if (line.rfind("ARG ", 0) == 0) arguments.push_back(unhex(line.substr(4)));
    }
    if (arguments.empty()) return arguments;
    EXPECT_EQ(arguments.front().rfind("--gtest_filter=", 0), 0u) << "the program path is never an argument";
    arguments.erase(arguments.begin());
    return arguments;
}

TEST(ReadCommandLineArguments, SplitsByTheWindowsRules) {
    if (kavro_test::isChild()) GTEST_SKIP();
    EXPECT_EQ(argumentsSeenByChild(L"alpha \"one two\" \"\""), (std::vector<std::string>{"alpha", "one two", ""}));
}

TEST(ReadCommandLineArguments, UnpairedSurrogateBecomesAnEmptyArgumentInPlace) {
    if (kavro_test::isChild()) GTEST_SKIP();
    std::wstring tail = L"before x\xD800y after";
    EXPECT_EQ(argumentsSeenByChild(tail), (std::vector<std::string>{"before", "", "after"}));
}

TEST(ReadCommandLineArguments, KeepsNonAsciiArguments) {
    if (kavro_test::isChild()) GTEST_SKIP();
    // The last backslash escapes the quote after it, so the argument ends in a literal quote
    // instead of a backslash.
    EXPECT_EQ(argumentsSeenByChild(L"\"C:\\Users\\Zo\u00eb\\Kavro\u2019s folder\\\""),
              (std::vector<std::string>{"C:\\Users\\Zo\xc3\xab\\Kavro\xe2\x80\x99s folder\""}));
}

TEST(CommandLineChild, PrintArguments) {
    if (!kavro_test::isChild()) GTEST_SKIP() << "runs as a child of the tests above";
    for (const auto& argument : ReadCommandLineArguments()) std::printf("ARG %s\n", hex(argument).c_str());
    std::fflush(stdout);
}

}  // namespace

namespace {

// A window only for lines made of the wizard's own arguments; everything
// else goes to the run without a window, which refuses what it does not
// know with 87 rather than opening the wizard.
TEST(WindowlessRun, AWindowOnlyWhenEveryArgumentIsTheWizards) {
    struct Case {
        std::vector<std::string> arguments;
        bool windowless;
    } cases[] = {
        {{}, false},
        {{"--allow-downgrade"}, false},
        {{"/uninstall"}, false},
        {{"/Uninstall", "--REMOVE-LOGS"}, false},
        {{"--handed-over"}, false},
        {{"/uninstall", "--Handed-Over", "--allow-downgrade"}, false},
        {{"/quiet"}, true},
        {{"--pbx-domain", "a.b", "--QUIET"}, true},
        {{"/Quiet"}, true},
        {{"/?"}, true},
        {{"--HELP"}, true},
        {{"/uninstall", "/quiet"}, true},
        {{"/uninstall", "/quiet", "--remove-logs"}, true},
        {{"-quiet"}, true},
        {{"quiet"}, true},
        {{"--pbx-domain", "a.b"}, true},
        {{"--allow-downgrade", "--auth-key-file", "k"}, true},
        {{"/uninstallx"}, true},
        {{""}, true},
    };
    for (const auto& c : cases) {
        // Brackets keep a list holding one empty argument, shown as [], apart from an empty list,
        // which shows nothing.
        std::string joined;
        for (const auto& a : c.arguments) joined += "[" + a + "] ";
        EXPECT_EQ(IsWindowlessRun(c.arguments), c.windowless) << joined;
    }
}

}  // namespace
