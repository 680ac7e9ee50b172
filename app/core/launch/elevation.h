#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/launch/launch_options.h"
#include "ui/async/clock.h"
#include "ui/async/task.h"

namespace kavro {

// Whether the program runs with administrator rights, and the hand-over to
// an elevated copy when it does not.

// True when `net session` ends with exit code 0, which it does only with
// administrator rights. Any other exit code, or no run at all, is false.
ui::Task<bool> _isElevated();

// Whether the process token says the process runs elevated. A copy that is
// elevated never hands over again, whatever `net` answers.
bool _tokenIsElevated();

// Starts an elevated copy of relaunchTargetPath() with the hand-over mark
// and `options` as its arguments, through PowerShell and a ProcessStartInfo
// with the "runas" verb, without waiting for it. True when PowerShell ends
// with 0: the user approved the prompt and the copy was started. A declined
// prompt ends PowerShell with 1223, any other failure with 1.
ui::Task<bool> _relaunchElevated(LaunchOptions options = {});

// The PowerShell command that starts `executable` elevated: the path as a
// single-quoted literal in which every quote character that PowerShell ends
// such a literal with is doubled, given to a ProcessStartInfo, which takes
// it literally (no wildcards), with the system folder as the working folder.
// Its arguments are the hand-over mark and argumentsOf(options), each
// quoted by the Windows rules as one argument of the copy's command line,
// which is then a single-quoted literal the same way.
std::string _relaunchCommand(const std::string& executable, const LaunchOptions& options = {});

// Whether `arguments` (the program's, without its path) hold the hand-over's
// mark (kHandOverMarkArgument). A copy that has it never hands over again,
// so a program hands over at most once, however the copy was started.
// Nothing else reads the mark, so giving it by hand can only keep a copy
// from handing over: it cannot make the program do anything it would not do
// without rights.
bool _handedOver(const std::vector<std::string>& arguments);

// How long start-up waits for `net session` and for the hand-over's
// PowerShell, which stays until the user has answered the elevation prompt.
// A run that takes longer counts as "not elevated" and "not handed over".
inline constexpr ui::Duration kElevationTestTimeLimit = std::chrono::seconds(5);
inline constexpr ui::Duration kHandOverTimeLimit = std::chrono::minutes(5);

}  // namespace kavro
