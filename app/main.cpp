#include "main.h"

#include <windows.h>

#include <functional>
#include <string>

#include "app.h"
#include "features/installer/data/install_lock.h"
#include "features/installer/presentation/unattended/unattended_install.h"
#include "features/uninstall/presentation/unattended/unattended_uninstall.h"
#include "relaunch_target.h"
#include "ui/embedding.h"
#include "ui/io/command_line.h"
#include "ui/io/process.h"
#include "ui/io/text.h"
#include "ui/io/unique_handle.h"

namespace kavro {

namespace {

using window_control::WindowControl;
using screen_info::ScreenInfo;

// The code points that open or close a PowerShell single-quoted string:
// the apostrophe and the typographic single quotes ‘ ’ ‚ ‛. Doubling one of
// them inside the literal stands for the character itself.
bool isPowerShellSingleQuote(char32_t c) {
    return c == U'\'' || c == U'\u2018' || c == U'\u2019' || c == U'\u201A' || c == U'\u201B';
}

// `text` as the inside of a PowerShell single-quoted literal.
std::string powerShellLiteral(const std::string& text) {
    // The quote characters all lie in the Basic Multilingual Plane, so each
    // is one UTF-16 unit.
    std::wstring literal;
    for (wchar_t c : ui::toWide(text)) {
        literal += c;
        if (isPowerShellSingleQuote(c)) literal += c;
    }
    return ui::fromWide(literal);
}

bool contains(const screen_info::Display& display, screen_info::Point point) {
    screen_info::Point origin = display.visiblePosition.value_or(screen_info::Point{0, 0});
    return point.x >= origin.x && point.x < origin.x + display.size.width && point.y >= origin.y &&
           point.y < origin.y + display.size.height;
}

// A failed step ends the chain quietly: the host still shows the window at
// its first frame.
template <class T>
bool failed(const std::expected<T, ui::ChannelError>& answer) {
    return !answer.has_value();
}

}  // namespace


std::string _relaunchCommand(const std::string& executable, const LaunchOptions& options) {
    // The copy's command line: the mark, then the options, each quoted by
    // the Windows rules so that it arrives as exactly one argument.
    std::string commandLine(kHandedOverArgument);
    for (const std::string& argument : argumentsOf(options)) {
        commandLine += ' ';
        commandLine += ui::quoteArgument(argument);
    }
    // ProcessStartInfo takes the path as it is: Start-Process would read `[`
    // and `]` in it, and in the current folder, as wildcards. The working
    // folder is the system folder, so the folder PowerShell was started in
    // plays no part either. PowerShell wraps a failed .NET call in an
    // exception of its own; the Win32 error inside tells a declined prompt
    // (1223) from any other failure. The options hold no double quote, so
    // the Windows quoting of the argument around the command never has to
    // escape one.
    return "$psi = New-Object System.Diagnostics.ProcessStartInfo; "
           "$psi.FileName = '" +
           powerShellLiteral(executable) +
           "'; "
           "$psi.Arguments = '" +
           powerShellLiteral(commandLine) +
           "'; "
           "$psi.Verb = 'runas'; "
           "$psi.UseShellExecute = $true; "
           "$psi.WorkingDirectory = [Environment]::SystemDirectory; "
           "try { [void][System.Diagnostics.Process]::Start($psi) } "
           "catch { $e = $_.Exception; "
           "while ($e -and -not ($e -is [System.ComponentModel.Win32Exception])) { $e = $e.InnerException }; "
           "if ($e -and $e.NativeErrorCode -eq 1223) { exit 1223 }; exit 1 }; "
           "exit 0";
}

bool _tokenIsElevated() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    ui::UniqueHandle token(raw);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    BOOL ok = GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size);
    return ok && elevation.TokenIsElevated != 0;
}

bool _handedOver(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments)
        if (isHandOverMark(argument)) return true;
    return false;
}

ui::Task<bool> _isElevated() {
    // The arguments are built outside the co_await expression: GCC 12 fails
    // on string literals in a braced list inside one.
    std::vector<std::string> arguments{"session"};
    // A `net` that hangs counts as a failed test, like one that fails.
    auto exitCode = co_await ui::runProcess(ui::systemProgramPath(ui::SystemProgram::net), std::move(arguments),
                                            kElevationTestTimeLimit);
    co_return exitCode.has_value() && *exitCode == 0;
}

ui::Task<bool> _relaunchElevated(LaunchOptions options) {
    // The elevated copy gets the hand-over mark and the options, and this
    // copy does not wait for it. The mark travels on the command line:
    // a copy started through the elevation prompt gets an environment that
    // the system builds afresh from the user's profile, not this one's.
    std::vector<std::string> arguments{"-NoProfile", "-Command", _relaunchCommand(relaunchTargetPath(), options)};
    auto exitCode = co_await ui::runProcess(ui::systemProgramPath(ui::SystemProgram::powershell),
                                            std::move(arguments), kHandOverTimeLimit);
    co_return exitCode.has_value() && *exitCode == 0;
}

screen_info::Point _centredPosition(screen_info::Size windowSize, const screen_info::Display& primary,
                                    const std::vector<screen_info::Display>& displays, screen_info::Point cursor) {
    const screen_info::Display* chosen = &primary;
    for (const auto& display : displays) {
        if (contains(display, cursor)) {
            chosen = &display;
            break;
        }
    }
    screen_info::Point origin = chosen->visiblePosition.value_or(screen_info::Point{0, 0});
    screen_info::Size area = chosen->visibleSize.value_or(chosen->size);
    return {origin.x + area.width / 2 - windowSize.width / 2,
            origin.y + (area.height / 2 - windowSize.height / 2)};
}

// Each step's answer is taken into a variable before it is tested: GCC 12
// miscompiles co_await inside conditions and short-circuit operands.
ui::Task<void> _completeWindow(WindowControl windowControl) {
    auto resizable = co_await windowControl.setResizable(false);
    if (failed(resizable)) co_return;
    auto maximizable = co_await windowControl.setMaximizable(false);
    if (failed(maximizable)) co_return;
    // The window was prepared while hidden; its first showing, by the host,
    // can still apply the show command the program was started with (a
    // shortcut set to run maximised). Showing restores a minimised window;
    // a maximised one is restored here.
    auto maximized = co_await windowControl.isMaximized();
    if (failed(maximized)) co_return;
    if (*maximized) {
        auto unmaximized = co_await windowControl.unmaximize();
        if (failed(unmaximized)) co_return;
    }
    auto shown = co_await windowControl.show();
    if (failed(shown)) co_return;
    auto focused = co_await windowControl.focus();
    (void)focused;
}

ui::Task<void> _prepareWindow(WindowControl windowControl, ScreenInfo screenInfo, ui::Task<void>* completion) {
    auto ready = co_await windowControl.waitUntilReadyToShow();
    if (failed(ready)) co_return;
    auto titleBar = co_await windowControl.setTitleBarStyle(window_control::TitleBarStyle::normal, true);
    if (failed(titleBar)) co_return;

    auto fullScreen = co_await windowControl.isFullScreen();
    if (failed(fullScreen)) co_return;
    if (*fullScreen) {
        auto left = co_await windowControl.setFullScreen(false);
        if (failed(left)) co_return;
    }

    auto maximized = co_await windowControl.isMaximized();
    if (failed(maximized)) co_return;
    if (*maximized) {
        auto unmaximized = co_await windowControl.unmaximize();
        if (failed(unmaximized)) co_return;
    }

    auto minimized = co_await windowControl.isMinimized();
    if (failed(minimized)) co_return;
    if (*minimized) {
        auto restored = co_await windowControl.restore();
        if (failed(restored)) co_return;
    }

    auto sized = co_await windowControl.setSize(kWindowWidth, kWindowHeight);
    if (failed(sized)) co_return;

    // Centring uses the size as the window layer reports it back.
    auto bounds = co_await windowControl.getBounds();
    if (failed(bounds)) co_return;
    auto primary = co_await screenInfo.getPrimaryDisplay();
    if (failed(primary)) co_return;
    auto displays = co_await screenInfo.getAllDisplays();
    if (failed(displays)) co_return;
    auto cursor = co_await screenInfo.getCursorScreenPoint();
    if (failed(cursor)) co_return;
    auto position = _centredPosition({bounds->width, bounds->height}, *primary, *displays, *cursor);
    auto moved = co_await windowControl.setPosition(position.x, position.y);
    if (failed(moved)) co_return;

    const std::string title(kWindowTitle);
    auto titled = co_await windowControl.setTitle(title);
    if (failed(titled)) co_return;

    auto finishing = _completeWindow(windowControl);
    if (completion) {
        *completion = std::move(finishing);
    } else {
        ui::spawn(std::move(finishing));
    }
}

InstallLock::Result _claimInstallation() {
    // Held until the process ends.
    static InstallLock lock;
    const InstallLock::Result result = lock.acquire();
    if (result != InstallLock::Result::acquired && result != InstallLock::Result::needsRights)
        _lockProblem() = installLockMessage(result, lock.error());
    return result;
}

std::string& _lockProblem() {
    static std::string problem;
    return problem;
}

ui::Task<void> unattendedMain() {
    std::vector<std::string> arguments;
    if (ui::Engine* engine = ui::Engine::current()) arguments = engine->entrypointArguments();
    int code = 0;
    if (asksForRemoval(arguments)) {
        code = co_await runUnattendedRemoval(std::move(arguments));
    } else {
        code = co_await runUnattended(std::move(arguments));
    }
    ui::exitProcess(code);
}

ui::Task<void> main() {
    // The engine is up before it calls the entry, so platform calls (the
    // plug-ins' channels, processes) work before anything is mounted.
    bool elevated = co_await _isElevated();
    // `net` can fail for reasons other than missing rights. A copy whose
    // token is elevated never hands over, and neither does a copy that a
    // hand-over started: where "run as administrator" starts a program
    // without elevation (UAC off, a policy), every copy would hand over
    // again, for ever. So a program hands over at most once.
    std::vector<std::string> arguments;
    if (ui::Engine* engine = ui::Engine::current()) arguments = engine->entrypointArguments();
    const LaunchOptions options = launchOptionsOf(arguments);
    if (!elevated && !_tokenIsElevated() && !_handedOver(arguments)) {
        bool handedOver = co_await _relaunchElevated(options);
        if (handedOver) ui::exitProcess(0);
    }

    // The removal pages take the machine's lock only for the removal
    // itself, when "Remove" is pressed, and say there when another run
    // holds it; the confirmation page shows either way.
    if (options.uninstall) {
        std::function<void()> mountRemoval = [options] {
            mountUninstallApp(RemovalOptions{.removeLogs = options.removeLogs});
        };
        co_await _showWindowAndMount(std::move(mountRemoval));
        co_return;
    }

    // After the hand-over decision: a copy that hands over ends without
    // ever holding the lock, so the elevated copy can take it.
    // Only a copy with administrator rights can hold the mark. One without
    // them (the prompt was declined) goes on unmarked: it cannot stage into
    // the protected install folder itself, and its install script, once it
    // has been approved, marks its own run in that folder.
    const InstallLock::Result claimed = _claimInstallation();
    if (claimed != InstallLock::Result::acquired && claimed != InstallLock::Result::needsRights) {
        const std::wstring text = ui::toWide(_lockProblem());
        const std::wstring title = ui::toWide(std::string(kWindowTitle));
        const UINT icon = claimed == InstallLock::Result::heldByOther ? MB_ICONWARNING : MB_ICONERROR;
        MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | icon | MB_SETFOREGROUND);
        ui::exitProcess(1);
    }

    std::function<void()> mountInstaller = mountInstallerApp;
    co_await _showWindowAndMount(std::move(mountInstaller));
}

ui::Task<void> _showWindowAndMount(std::function<void()> mount) {
    WindowControl windowControl;
    auto initialised = co_await windowControl.ensureInitialized();
    // Without the window-control facility the window keeps the host's size
    // and position; the host still shows it at the first frame.
    if (initialised.has_value() && *initialised) {
        // The window gets its size, place and title while still hidden,
        // before the shell is mounted: the host shows it at the first frame,
        // so it appears once, where it stays, with the first page drawn.
        // The completion steps, which end in showing and focusing it, go on
        // after the mount: each of their calls and answers passes through
        // the event loop, behind the first frame that the mount queues.
        ui::Task<void> completion;
        co_await _prepareWindow(windowControl, ScreenInfo{}, &completion);
        mount();
        if (completion.valid()) ui::spawn(std::move(completion));
        co_return;
    }

    mount();
}

}  // namespace kavro
