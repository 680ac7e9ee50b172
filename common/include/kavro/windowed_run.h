#pragma once

// Which command lines open the wizard's window. The host (which decides
// whether to create a window), the application (which reads the options)
// and the Setup file (which decides between a message box and standard
// error) all ask this one header, so that they never disagree.

#include <array>
#include <string_view>

namespace kavro {

// The arguments that a run with a window takes: the removal, its logs
// option, a downgrade, and the hand-over's mark. Any other argument (/quiet,
// /?, a mistyped option) makes the run one without a window, whose parser
// answers it.
inline constexpr std::string_view kUninstallArgument = "/uninstall";
inline constexpr std::string_view kRemoveLogsArgument = "--remove-logs";
inline constexpr std::string_view kAllowDowngradeArgument = "--allow-downgrade";
inline constexpr std::string_view kHandOverMarkArgument = "--handed-over";
inline constexpr std::array<std::string_view, 4> kWindowedRunArguments = {
    kUninstallArgument, kRemoveLogsArgument, kAllowDowngradeArgument, kHandOverMarkArgument};

// Whether `argument` is `name` (lower-case ASCII), compared without case.
template <class Char>
constexpr bool sameArgument(std::basic_string_view<Char> argument, std::string_view name) {
    if (argument.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        Char c = argument[i];
        if (c >= Char('A') && c <= Char('Z')) c = static_cast<Char>(c - Char('A') + Char('a'));
        if (c != static_cast<Char>(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

template <class Char>
constexpr bool isWindowedRunArgument(std::basic_string_view<Char> argument) {
    for (std::string_view name : kWindowedRunArguments)
        if (sameArgument(argument, name)) return true;
    return false;
}

// Whether a run with `arguments` (without the program path) has no window:
// some argument is not one that a run with a window takes. No arguments at
// all is the wizard.
template <class Range>
constexpr bool isWindowlessRun(const Range& arguments) {
    for (const auto& argument : arguments) {
        using Char = typename std::decay_t<decltype(argument)>::value_type;
        if (!isWindowedRunArgument(std::basic_string_view<Char>(argument))) return true;
    }
    return false;
}

}  // namespace kavro
