#pragma once

#include <string>
#include <vector>

namespace kavro {

// What the command line of a run with a window asks for. Each option is
// named in any case; the hand-over's mark may stand anywhere.
//   kavro_tunnel.exe                          the installation wizard
//   kavro_tunnel.exe --allow-downgrade        the same, over a newer version
//   kavro_tunnel.exe /uninstall [--remove-logs]  the removal pages
struct LaunchOptions {
    bool uninstall = false;
    bool removeLogs = false;
    bool allowDowngrade = false;

    bool operator==(const LaunchOptions&) const = default;
};

// The options of a run with a window, read from `arguments` (without the
// program path). Arguments that are not among them are ignored here: a
// line that holds any is a run without a window, which reads it itself.
LaunchOptions launchOptionsOf(const std::vector<std::string>& arguments);

// Whether `argument` is the hand-over's mark, in any case, as the host
// reads it too.
bool isHandOverMark(const std::string& argument);

// `text` with A–Z made a–z and every other byte as it is: the form in which
// the parsers of a run without a window compare option names.
std::string lowerAscii(std::string text);

// The arguments that carry `options` to another copy of the program (the
// elevated one of the hand-over), in the order above.
std::vector<std::string> argumentsOf(const LaunchOptions& options);

}  // namespace kavro
