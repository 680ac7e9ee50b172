#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/launch/launch_options.h"
#include "features/installer/data/install_lock.h"
#include "kavro/windowed_run.h"
#include "kavro/wizard_window.h"
#include "screen_info/client.h"
#include "ui/async/clock.h"
#include "ui/async/task.h"
#include "window_control/client.h"

namespace kavro {

// The application module's entry, run once by the engine on the UI thread:
// makes sure the wizard runs with administrator rights (handing over to an
// elevated copy when it does not), prepares the window, and mounts the shell.
ui::Task<void> main();

// The entry of a run without a window: the unattended removal when the
// arguments the host passed to the engine hold /uninstall, the unattended
// installation otherwise. Ends the process with the run's exit code.
ui::Task<void> unattendedMain();

// Takes the machine's installation lock for the rest of the process. Any
// result but `acquired` and `needsRights` stops the wizard: it shows
// _lockProblem() (for `heldByOther` the "another copy" message) and ends
// with 1.
InstallLock::Result _claimInstallation();
// The message for the last claim that stopped the wizard.
std::string& _lockProblem();

// True when `net session` ends with exit code 0, which it does only with
// administrator rights. Any other exit code, or no run at all, is false.
ui::Task<bool> _isElevated();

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

// Whether the process token says the process runs elevated. A copy that is
// elevated never hands over again, whatever `net` answers.
bool _tokenIsElevated();

// The argument that marks a copy started by the hand-over. A copy that has
// it never hands over again, so a program hands over at most once, however
// the copy was started. Nothing else reads it, so giving it by hand can only
// keep a copy from handing over: it cannot make the program do anything it
// would not do without rights.
inline constexpr std::string_view kHandedOverArgument = kHandOverMarkArgument;
// Whether `arguments` (the program's, without its path) hold the mark.
bool _handedOver(const std::vector<std::string>& arguments);

// How long start-up waits for `net session` and for the hand-over's
// PowerShell, which stays until the user has answered the elevation prompt.
// A run that takes longer counts as "not elevated" and "not handed over".
inline constexpr ui::Duration kElevationTestTimeLimit = std::chrono::seconds(5);
inline constexpr ui::Duration kHandOverTimeLimit = std::chrono::minutes(5);

// The window options of the wizard.
inline constexpr std::string_view kWindowTitle = kWizardWindowTitle;
inline constexpr double kWindowWidth = kWizardWindowWidth;
inline constexpr double kWindowHeight = kWizardWindowHeight;

// The window preparation chain: each step waits for the previous one's
// answer, and a step that fails abandons the rest. The completion steps
// (not resizable, not maximisable, shown, focused) are started at the end
// and not waited for; `completion`, when given, receives them so that a
// caller can wait after all.
ui::Task<void> _prepareWindow(window_control::WindowControl windowControl, screen_info::ScreenInfo screenInfo,
                              ui::Task<void>* completion = nullptr);
ui::Task<void> _completeWindow(window_control::WindowControl windowControl);

// Prepares the window (when the window-control facility is there) and
// calls `mount` once it is, before the completion steps go on.
ui::Task<void> _showWindowAndMount(std::function<void()> mount);

// Where a window of `windowSize` goes to be centred in the work area of the
// first display whose rectangle (from its work-area origin, with its full
// size) contains `cursor`, or of `primary` when none does.
screen_info::Point _centredPosition(screen_info::Size windowSize, const screen_info::Display& primary,
                                    const std::vector<screen_info::Display>& displays, screen_info::Point cursor);

}  // namespace kavro
