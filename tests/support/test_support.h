#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavro_test {

// Sets (a DWORD or a string) or removes a value of the current user's
// registry for one test and puts back what was there before (or removes
// it), because the Wine prefix is shared by every test program of the build.
class ScopedRegistryValue {
public:
    ScopedRegistryValue(std::wstring key, std::wstring name);
    ~ScopedRegistryValue();
    void setDword(DWORD value);
    void setString(const std::wstring& value);
    void remove();

private:
    std::wstring _key;
    std::wstring _name;
    bool _existed = false;
    DWORD _type = 0;
    std::vector<BYTE> _data;
};

// This process's user as an SDDL SID string ("S-1-5-..."), empty when the
// token cannot be read.
std::wstring currentUserSidText();

// Dispatches the thread's messages and the engine's loop work until `done`
// answers true or `timeout` passes; returns the last answer.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs this test program again with `arguments` appended to a filter that
// selects `test`, and the environment variable KAVRO_TEST_CHILD set;
// returns its standard output, or nothing when it did not end with 0.
// `creationFlags` go to CreateProcessW (DETACHED_PROCESS: no console).
std::optional<std::string> runChild(const std::wstring& test, const std::wstring& arguments = L"",
                                    DWORD creationFlags = 0);

// The same run, whatever its exit code: the code and the standard output;
// nothing when the child could not be started.
struct ChildRun {
    DWORD exitCode = 0;
    std::string output;
};
std::optional<ChildRun> runChildWithExitCode(const std::wstring& test, const std::wstring& arguments = L"",
                                             DWORD creationFlags = 0);

bool isChild();

std::wstring thisExecutable();

}  // namespace kavro_test
