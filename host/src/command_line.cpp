#include "command_line.h"

#include <windows.h>

#include <shellapi.h>

#include "kavro/windowed_run.h"
#include "ui/io/unique_handle.h"
#include "ui/text/utf8.h"

std::vector<std::string> ReadCommandLineArguments() {
    std::vector<std::string> arguments;
    int count = 0;
    ui::UniqueLocal<wchar_t**> argv(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!argv) return arguments;
    // Element 0 is the program path, which the application is not given.
    for (int i = 1; i < count; ++i) arguments.push_back(ui::fromWideStrict(argv.get()[i]).value_or(std::string()));
    return arguments;
}

bool IsWindowlessRun(const std::vector<std::string>& arguments) {
    // Anything but the arguments a run with a window takes (/quiet, /?, a
    // mistyped -quiet, installation options without /quiet) is for the run
    // without a window, whose parser answers it, with exit code 87 and the
    // usage hint for anything wrong. A mistake must never open the wizard
    // silently instead.
    return kavro::isWindowlessRun(arguments);
}
