#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

// Helpers for driving the real kavro_tunnel.exe from the end-to-end tests.
namespace e2e {

std::filesystem::path testFolder();   // where e2e_tests.exe lies
std::filesystem::path distFolder();   // the distribution folder of this build
std::filesystem::path systemFolder();

// How to start the program.
struct Launch {
    std::filesystem::path executable = distFolder() / "kavro_tunnel.exe";
    // Start with the limited (non-elevated) half of the current token, as a
    // standard user's or an administrator's unelevated program runs.
    bool limitedToken = false;
    // A show command given through STARTUPINFO, as a shortcut set to start
    // minimised or maximised gives it.
    std::optional<WORD> showCommand;
    // Capture standard error through a pipe (standard output goes there too).
    bool captureStderr = false;
    // Text on standard input, through a pipe that ends after it.
    std::optional<std::string> standardInput;
    // Arguments after the program path, each quoted.
    std::vector<std::wstring> arguments;
};

// One run of the program. Ends it (by force) if it still runs when dropped.
class Program {
public:
    explicit Program(const Launch& launch);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return _process != nullptr; }
    // Why the start failed: the Windows error code, 0 when it started.
    DWORD startError() const { return _startError; }
    DWORD pid() const { return _pid; }

    // The program's top-level window, once it exists.
    HWND window() const;
    // Waits until `done` holds or `timeout` passes, watching the window's
    // visibility meanwhile; returns the last answer of `done`.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits until the program's window exists and is prepared at `dpi` (see
    // preparedDifferences); `window` is the last window seen, null when none.
    struct Prepared {
        HWND window = nullptr;
        bool prepared = false;
    };
    Prepared waitUntilPrepared(unsigned dpi);
    // The exit code once the process ended within `timeout`.
    std::optional<DWORD> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Whether the window was ever seen visible while waiting.
    bool everVisible() const { return _everVisible; }
    std::string stderrText();

private:
    void watch();
    HANDLE _process = nullptr;
    HANDLE _thread = nullptr;
    DWORD _pid = 0;
    DWORD _startError = 0;
    HANDLE _stderrRead = nullptr;
    bool _everVisible = false;
};

// A window of the program that belongs to a process other than `pid`.
HWND programWindowOutside(DWORD pid);

// Whether the window is prepared: the outer rectangle, centring in the work
// area of the monitor under the cursor, frame options, visibility, title
// and focus. Returns a description of what differs, empty when all holds.
std::string preparedDifferences(HWND window, unsigned dpi);

// The stand-ins for net.exe and powershell.exe installed under the system
// folder for the life of the object (with Wine told to prefer them over its
// built-in programs); what was there before comes back afterwards.
class SystemStandIns {
public:
    SystemStandIns();
    ~SystemStandIns();
    // A scenario (the stand-in's command lines) for `role`: NET for net.exe,
    // COMMAND for powershell.exe started with -Command, SCRIPT for it
    // started with -File.
    void scenario(const std::string& role, const std::string& commands);
    // One entry per start of a stand-in: the program name and its arguments.
    std::vector<std::vector<std::string>> starts() const;
    void clear();

    // powershell.exe moved away for the life of the result, as on a machine
    // without Windows PowerShell.
    class Hidden {
    public:
        explicit Hidden(std::filesystem::path file);
        ~Hidden();
        Hidden(const Hidden&) = delete;
        Hidden& operator=(const Hidden&) = delete;

    private:
        std::filesystem::path _file;
        bool _moved = false;
    };
    std::unique_ptr<Hidden> withoutPowerShell();

private:
    struct Replaced;
    std::vector<std::unique_ptr<Replaced>> _replaced;
    std::filesystem::path _work;
};

// A copy of the distribution folder at `folder`, removed afterwards.
class DistCopy {
public:
    explicit DistCopy(const std::filesystem::path& folder);
    ~DistCopy();
    const std::filesystem::path& folder() const { return _folder; }
    std::filesystem::path executable() const { return _folder / "kavro_tunnel.exe"; }

private:
    std::filesystem::path _folder;
};

std::filesystem::path tempFolder();

// Sets a string value of the current user's registry for the life of the
// result, which puts back what was there.
std::unique_ptr<kavro_test::ScopedRegistryValue> scopedRegistryString(std::wstring key, std::wstring name,
                                                                      const std::wstring& value);

bool currentTokenIsElevated();

// Presses Alt+F4 with the window in front, as a user closing it would.
void closeWithAltF4(HWND window);

}  // namespace e2e
