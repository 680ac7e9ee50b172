#include "command_line.h"


#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <iterator>
#include <cwchar>

#include "kavro/windowed_run.h"
#include "ui/io/unique_handle.h"

std::vector<std::string> ReadCommandLineArguments() {
    std::vector<std::string> arguments;
    int count = 0;
    ui::UniqueLocal<wchar_t**> argv(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!argv) return arguments;
    // Element 0 is the program path, which the application is not given.
    for (int i = 1; i < count; ++i) arguments.push_back(WideToUtf8(argv.get()[i]));
    return arguments;
}

std::string WideToUtf8(const wchar_t* text) {
    if (text == nullptr) return {};
    // WC_ERR_INVALID_CHARS turns an unpaired surrogate into a failure
    // instead of a silent U+FFFD.
    int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    // The answer counts the terminating NUL.
    int length = needed - 1;
    if (needed == 0 || length == 0) return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(std::wcslen(text)),
                                      utf8.data(), length, nullptr, nullptr);
    if (written == 0) return {};
    return utf8;
}

bool IsWindowlessRun(const std::vector<std::string>& arguments) {
    // Anything but the arguments a run with a window takes (/quiet, /?, a
    // mistyped -quiet, installation options without /quiet) is for the run
    // without a window, whose parser answers it, with exit code 87 and the
    // usage hint for anything wrong. A mistake must never open the wizard
    // silently instead.
    return kavro::isWindowlessRun(arguments);
}
