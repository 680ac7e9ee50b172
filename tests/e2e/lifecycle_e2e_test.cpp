// The product's life on a machine as a deployment tool sees it: an
// unattended installation records an uninstall command, and that command,
// run exactly as recorded, removes what the installation left.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "e2e_environment.h"
#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Installs with the real program, registers and starts the service through the staged nssm, then
// reads the uninstall command from the registry and runs it unchanged. Small probes answer what
// exists in the registry and among the services, while every program goes through runCommandLine,
// which gathers exit code and output. The service name, the folder and both registry keys are
// fixed and machine-wide, so two runs must not overlap. Order matters: leftovers go first,
// presence is checked before the uninstall, and absence after it.
const wchar_t kEntry[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KavroProxy";
const wchar_t kDetection[] = L"SOFTWARE\\Kavro\\Proxy";
const fs::path kFolder = L"C:\\KavroProxy";

// RegGetValueW counts the size in bytes and always terminates the text, so the buffer can be
// turned into a string directly. A missing key or value, a value that is not text, and a text too
// long for the buffer all come back as nullopt.
std::optional<std::wstring> machineString(const wchar_t* key, const wchar_t* name) {
    wchar_t buffer[2048] = {};
    DWORD size = sizeof(buffer);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(buffer);
}

// Looks in the 64-bit view, the same one machineString reads. Every failure to open the key counts
// as absent.
bool machineKeyExists(const wchar_t* key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | KEY_WOW64_64KEY, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

// Asks only for the rights needed to look. Both handles must be closed: Windows keeps a deleted
// service until its last handle is gone, so a leaked one would make a removed service still seem
// to exist.
bool serviceExists(const wchar_t* name) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return false;
    SC_HANDLE service = OpenServiceW(manager, name, SERVICE_QUERY_STATUS);
    const bool exists = service != nullptr;
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return exists;
}

// Stops and deletes a service that an earlier, failed run left behind.
void deleteLeftoverService(const wchar_t* name) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return;
    if (SC_HANDLE service = OpenServiceW(manager, name, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE)) {
        SERVICE_STATUS status{};
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        // Stopping is asynchronous, so this polls for up to 100 rounds of 50 ms, about five
        // seconds. For a service that is already stopped the first query ends the loop.
        for (int i = 0; i < 100 && QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED; ++i)
            Sleep(50);
        // This only marks the service for deletion; it disappears once it has stopped and all
        // handles to it are closed.
        DeleteService(service);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
}

// Runs `commandLine` as Windows splits it (no shell) to its end: exit code
// and both standard streams.
struct Outcome {
    // Stays empty when the program could not start or was still running at the deadline, so a
    // comparison with 0 fails in those cases too.
    std::optional<DWORD> exitCode;
    std::string output;
};
// The command line is taken by value because CreateProcessW needs a buffer it may write to.
Outcome runCommandLine(std::wstring commandLine) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    CreatePipe(&read, &write, &inherit, 0);
    // Both ends were created inheritable; the child needs only the write end, so the read end is
    // withdrawn before it starts.
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = write;
    PROCESS_INFORMATION process{};
    const std::wstring workingFolder = e2e::tempFolder().wstring();
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        workingFolder.c_str(), &startup, &process);
    // The child has its own copy by now. While this one stayed open, the pipe could never report
    // that its writers are gone.
    CloseHandle(write);
    Outcome result;
    if (!started) {
        CloseHandle(read);
        result.output = "could not start: error " + std::to_string(GetLastError());
        return result;
    }
    // Read while it runs, and what is left once it has ended: a process
    // it left behind may hold the pipe open, so the end of the pipe is not
    // waited for.
    const auto drain = [&] {
        char buffer[4096];
        DWORD available = 0, got = 0;
        // ReadFile would block on an empty pipe, so it is called only when the peek has seen
        // waiting bytes. Each round takes at most 4096 of them; 10000 waiting bytes need at least
        // three rounds.
        while (PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
               ReadFile(read, buffer, sizeof(buffer), &got, nullptr) && got > 0)
            result.output.append(buffer, got);
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The pipe is emptied between waits of 50 ms because a child that fills it would block in its
    // write and never exit.
    while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT && std::chrono::steady_clock::now() < deadline)
        drain();
    drain();
    // Asks once more without waiting, which tells a finished process from one cut off by the
    // deadline. The 99 given to a terminated process is not reported; its exit code stays empty.
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        result.exitCode = code;
    } else {
        TerminateProcess(process.hProcess, 99);
    }
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(read);
    return result;
}

// Each argument is put in quotes but nothing inside it is escaped, so it must not contain a quote
// or end in a backslash. Spaces are fine.
Outcome runProgram(const fs::path& program, const std::vector<std::wstring>& arguments) {
    std::wstring line = L"\"" + program.wstring() + L"\"";
    for (const auto& argument : arguments) line += L" \"" + argument + L"\"";
    return runCommandLine(line);
}

TEST(Lifecycle, TheRecordedQuietUninstallCommandRemovesWhatTheInstallationLeft) {
    const fs::path work = e2e::tempFolder() / "lifecycle";
    std::error_code error;
    fs::remove_all(work, error);
    fs::create_directories(work);
    // The service goes before the folder: Windows will not delete the executable of a running
    // process, so a live service would keep its files there.
    deleteLeftoverService(L"KavroProxy");
    fs::remove_all(kFolder, error);
    std::ofstream(work / "key.txt", std::ios::binary) << "kv-9f3c-77ab-e2e1\r\n";
    e2e::standIns().clear();
    e2e::standIns().scenario("NET", "");
    // The stand-in plays the install script; the service it would register
    // is registered below with the staged nssm, as the script does.
    e2e::standIns().scenario("SCRIPT", "out [OK] Service KavroProxy is running\nexit 0\n");
    const Outcome installed = runProgram(e2e::distFolder() / "kavro_tunnel.exe",
                                     {L"/quiet", L"--pbx-domain", L"acme.pbx.kavro.example", L"--auth-key-file",
                                      (work / "key.txt").wstring(), L"--log", (work / "setup.log").wstring()});
    e2e::standIns().scenario("SCRIPT", "");
    ASSERT_EQ(installed.exitCode, std::optional<DWORD>(0)) << installed.output;

    const fs::path nssm = kFolder / "nssm.exe";
    ASSERT_EQ(runProgram(nssm, {L"install", L"KavroProxy", (kFolder / "sipproxy.exe").wstring()}).exitCode,
              std::optional<DWORD>(0));
    runProgram(nssm, {L"set", L"KavroProxy", L"AppParameters",
                      L"--config " + (kFolder / "config" / "sipproxy.conf").wstring()});
    runProgram(nssm, {L"set", L"KavroProxy", L"AppStdout", (kFolder / "logs" / "service.log").wstring()});
    // An ofstream does not create missing folders, so both must exist before the configuration and
    // the log are written, and before the service starts with paths into them.
    fs::create_directories(kFolder / "config");
    fs::create_directories(kFolder / "logs");
    std::ofstream(kFolder / "config" / "sipproxy.conf", std::ios::binary)
        << "pbx_domain = acme.pbx.kavro.example\r\nauth_key = kv-9f3c-77ab-e2e1\r\n";
    ASSERT_EQ(runProgram(nssm, {L"start", L"KavroProxy"}).exitCode, std::optional<DWORD>(0));
    std::ofstream(kFolder / "logs" / "install.log", std::ios::binary) << "[OK] installed\r\n";
    ASSERT_TRUE(serviceExists(L"KavroProxy"));

    // Without this check, the absence tested after the uninstall could simply mean that the files
    // were never there.
    for (const char* staged : {"sipproxy.exe", "nssm.exe", "install-offline.ps1", "run-elevated.ps1", "uninstall"})
        ASSERT_TRUE(fs::exists(kFolder / staged)) << staged << " was not installed";
    const auto command = machineString(kEntry, L"QuietUninstallString");
    ASSERT_TRUE(command.has_value()) << "no QuietUninstallString";
    // The string is passed on untouched, so the quoting stored in the registry is tested along
    // with the command.
    const Outcome removed = runCommandLine(*command);
    EXPECT_EQ(removed.exitCode, std::optional<DWORD>(0)) << removed.output;

    EXPECT_FALSE(serviceExists(L"KavroProxy"));
    EXPECT_FALSE(fs::exists(kFolder / "config" / "sipproxy.conf"));
    for (const char* gone : {"sipproxy.exe", "nssm.exe", "install-offline.ps1", "run-elevated.ps1", "uninstall"})
        EXPECT_FALSE(fs::exists(kFolder / gone)) << gone;
    EXPECT_TRUE(fs::exists(kFolder / "logs" / "install.log")) << "the logs are kept without --remove-logs";
    EXPECT_FALSE(machineKeyExists(kEntry));
    EXPECT_FALSE(machineKeyExists(kDetection));
    // Matters only when the uninstall left the service behind; otherwise the service cannot be
    // opened and nothing happens. A failed ASSERT above skips this, and the next run's opening
    // cleanup takes over.
    deleteLeftoverService(L"KavroProxy");
    fs::remove_all(work, error);
}

}  // namespace
