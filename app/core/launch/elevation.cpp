#include "core/launch/elevation.h"

#include <windows.h>

#include <utility>

#include "kavro/windowed_run.h"
#include "relaunch_target.h"
#include "ui/io/command_line.h"
#include "ui/io/process.h"
#include "ui/io/unique_handle.h"
#include "ui/text/utf8.h"

namespace kavro {

namespace {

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

}  // namespace

std::string _relaunchCommand(const std::string& executable, const LaunchOptions& options) {
    // The copy's command line: the mark, then the options, each quoted by
    // the Windows rules so that it arrives as exactly one argument.
    std::string commandLine(kHandOverMarkArgument);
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

}  // namespace kavro
