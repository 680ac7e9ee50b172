#pragma once

#include <string>

namespace kavro {

// The two runs without a window, as their usage texts and hints name them:
// kavro_tunnel.exe /quiet … and kavro_tunnel.exe /uninstall /quiet ….
enum class UnattendedRun { installation, removal };

// The usage text of `run`, several lines, each ending in a line break. The
// installation's (kavro_tunnel.exe /?) names every command line of the
// program and ends with the table of exit codes (fleet_exit); the removal's
// (kavro_tunnel.exe /uninstall /?) names its own, with what the removal
// removes and its exit codes in one paragraph.
std::string unattendedUsage(UnattendedRun run);

// The line that follows a refused command line of `run`: how to see its
// usage.
std::string usageHint(UnattendedRun run);

// Answers a request for the usage (/? or --help): prints the usage of `run`
// on standard output and returns the exit code for it, success.
int printUsage(UnattendedRun run);

// Answers a command line that `run` refuses: prints `reason`, then the
// usage hint, on standard error and returns the exit code for it,
// invalidArguments.
int refuseCommandLine(UnattendedRun run, const std::string& reason);

}  // namespace kavro
