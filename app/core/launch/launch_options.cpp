#include "core/launch/launch_options.h"

#include <string_view>

#include "kavro/windowed_run.h"

namespace kavro {

LaunchOptions launchOptionsOf(const std::vector<std::string>& arguments) {
    LaunchOptions options;
    for (const std::string& argument : arguments) {
        const std::string_view text = argument;
        if (sameArgument(text, kUninstallArgument)) options.uninstall = true;
        if (sameArgument(text, kRemoveLogsArgument)) options.removeLogs = true;
        if (sameArgument(text, kAllowDowngradeArgument)) options.allowDowngrade = true;
    }
    return options;
}

bool isHandOverMark(const std::string& argument) {
    return sameArgument(std::string_view(argument), kHandOverMarkArgument);
}

std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::vector<std::string> argumentsOf(const LaunchOptions& options) {
    std::vector<std::string> arguments;
    if (options.uninstall) arguments.emplace_back(kUninstallArgument);
    if (options.removeLogs) arguments.emplace_back(kRemoveLogsArgument);
    if (options.allowDowngrade) arguments.emplace_back(kAllowDowngradeArgument);
    return arguments;
}

}  // namespace kavro
