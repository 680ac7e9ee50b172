#pragma once

#include <string>
#include <vector>

// The process's command line split by the Windows rules, without the
// program path, each argument in UTF-8. An argument that is not valid UTF-16
// stays in its place as an empty string.
std::vector<std::string> ReadCommandLineArguments();

// UTF-16 to UTF-8; a null pointer or any failed conversion (an unpaired
// surrogate, for one) gives an empty string.
std::string WideToUtf8(const wchar_t* text);

// Whether the arguments ask for the run without a window: one of them is
// /quiet or --quiet, or asks for the usage text (/? or --help), in any case.
// The application itself reads the rest of them.
bool IsWindowlessRun(const std::vector<std::string>& arguments);
