#include "core/launch/launch_options.h"

#include "main.h"

namespace kavro {

namespace {

bool sameAscii(const std::string& text, std::string_view name) {
    if (text.size() != name.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i]) return false;
    }
    return true;
}

}  // namespace

LaunchOptions launchOptionsOf(const std::vector<std::string>& arguments) {
    LaunchOptions options;
    for (const std::string& argument : arguments) {
        if (sameAscii(argument, "/uninstall")) options.uninstall = true;
        if (sameAscii(argument, "--remove-logs")) options.removeLogs = true;
        if (sameAscii(argument, "--allow-downgrade")) options.allowDowngrade = true;
    }
    return options;
}

bool isWindowedRunArgument(const std::string& argument) {
    return sameAscii(argument, "/uninstall") || sameAscii(argument, "--remove-logs") ||
           sameAscii(argument, "--allow-downgrade") || isHandOverMark(argument);
}

bool isHandOverMark(const std::string& argument) { return sameAscii(argument, kHandedOverArgument); }

std::vector<std::string> argumentsOf(const LaunchOptions& options) {
    std::vector<std::string> arguments;
    if (options.uninstall) arguments.emplace_back("/uninstall");
    if (options.removeLogs) arguments.emplace_back("--remove-logs");
    if (options.allowDowngrade) arguments.emplace_back("--allow-downgrade");
    return arguments;
}

}  // namespace kavro
