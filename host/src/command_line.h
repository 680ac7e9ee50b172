#pragma once

#include <string>
#include <vector>

// The process's command line split by the Windows rules, without the
// program path, each argument in UTF-8. An argument that is not valid UTF-16
// stays in its place as an empty string.
std::vector<std::string> ReadCommandLineArguments();

// Whether the arguments ask for the run without a window. A run has a
// window only when every argument is one that the wizard takes
// (/uninstall, --remove-logs, --allow-downgrade, the hand-over's
// --handed-over; in any case), or there are none. Every other line, /quiet
// or /? or one with a mistake in it, runs without a window, and the
// application reads it there.
bool IsWindowlessRun(const std::vector<std::string>& arguments);
