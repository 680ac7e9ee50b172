#include "ui/io/command_line.h"

namespace ui {

std::string quoteArgument(std::string_view argument) {
    // Only blanks and tabs separate arguments, but a line feed or vertical
    // tab inside an unquoted argument confuses other splitters; quoting them
    // costs nothing.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(argument);

    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // 2n backslashes and \" give n backslashes and a literal quote.
            out.append(backslashes * 2 + 1, '\\');
            out.push_back('"');
        } else {
            // Backslashes that precede anything else are taken literally.
            out.append(backslashes, '\\');
            out.push_back(c);
        }
        backslashes = 0;
    }
    // Before the closing quote every backslash must be doubled, or the last
    // one would escape it.
    out.append(backslashes * 2, '\\');
    out.push_back('"');
    return out;
}

std::string buildCommandLine(std::string_view program, std::span<const std::string> arguments) {
    std::string line = "\"";
    line += program;
    line += '"';
    for (const std::string& argument : arguments) {
        line += ' ';
        line += quoteArgument(argument);
    }
    return line;
}

}  // namespace ui
