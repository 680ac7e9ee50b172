#pragma once

#include <span>
#include <string>
#include <string_view>

#include "ui/export.h"

namespace ui {

// Windows hands a program one command-line string, which the program splits
// into arguments (CommandLineToArgvW and the C runtime split it the same
// way). These functions build that string as the exact inverse of the
// splitting, so that every argument arrives as one argument with exactly its
// bytes, whatever blanks, tabs, quotes or backslashes it holds.

// One argument (not the first, which names the program): unchanged when it
// needs no quoting; otherwise in double quotes, with every backslash run that
// precedes a quote or the closing quote doubled and every quote escaped.
UI_API std::string quoteArgument(std::string_view argument);

// The program path in quotes, then each argument quoted as above, separated
// by one blank. The program's own token follows simpler rules (no escapes),
// so it cannot hold a double quote; Windows paths never do.
UI_API std::string buildCommandLine(std::string_view program, std::span<const std::string> arguments);

}  // namespace ui
