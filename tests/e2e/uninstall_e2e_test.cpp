#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e_environment.h"
#include "e2e_support.h"

// The removal as deployment tools and Apps & features start it: the copy of
// the distribution folder in C:\KavroProxy\uninstall, run by the command
// line that the entry's QuietUninstallString or UninstallString holds, over
// a real KavroProxy service, files and entry made here.

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr wchar_t kEntryKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KavroProxy";
constexpr wchar_t kDetectionKey[] = L"SOFTWARE\\Kavro\\Proxy";
const fs::path kFolder = L"C:\\KavroProxy";

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool keyExists(const wchar_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_WOW64_64KEY | KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

void setString(HKEY key, const wchar_t* name, const std::wstring& value) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

std::wstring stringValue(const wchar_t* key, const wchar_t* name) {
    wchar_t buffer[1024];
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return {};
    return buffer;
}

bool serviceKnown() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceW(manager, L"KavroProxy", SERVICE_QUERY_STATUS);
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return service != nullptr;
}

void deleteService() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenServiceW(manager, L"KavroProxy", SERVICE_ALL_ACCESS);
    if (service) {
        SERVICE_STATUS status{};
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        for (int i = 0; i < 100 && QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED; ++i)
            Sleep(100);
        DeleteService(service);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    for (int i = 0; i < 100 && serviceKnown(); ++i) Sleep(100);
}

void deleteRegistration() {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KavroProxy");
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kEntryKey, KEY_WOW64_64KEY, 0);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kDetectionKey, KEY_WOW64_64KEY, 0);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kavro", KEY_WOW64_64KEY, 0);
}

std::vector<fs::path> quarantines() {
    wchar_t windows[MAX_PATH];
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::path(windows) / "Temp", error))
        if (entry.path().filename().wstring().starts_with(L"kavro-uninstall-")) found.push_back(entry.path());
    return found;
}

// The delete-at-restart list, put back as it was.
class PendingRenames {
public:
    PendingRenames() {
        DWORD size = sizeof _buffer;
        _had = RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, RRF_RT_REG_MULTI_SZ, nullptr, _buffer, &size) ==
               ERROR_SUCCESS;
        _size = size;
    }
    ~PendingRenames() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
        if (_had) {
            RegSetValueExW(key, kValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(_buffer), _size);
        } else {
            RegDeleteValueW(key, kValue);
        }
        RegCloseKey(key);
    }

private:
    static constexpr wchar_t kKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
    static constexpr wchar_t kValue[] = L"PendingFileRenameOperations";
    wchar_t _buffer[16384];
    DWORD _size = 0;
    bool _had = false;
};

class Uninstall : public ::testing::Test {
protected:
    void SetUp() override {
        e2e::standIns().clear();
        e2e::standIns().scenario("NET", "");
        clean();
        // What an installation leaves: the payload, the configuration with
        // the key, the logs, the uninstaller (this build's distribution
        // folder), the running service and the registration.
        _uninstaller = std::make_unique<e2e::DistCopy>(kFolder / "uninstall");
        ASSERT_TRUE(fs::exists(_uninstaller->executable()));
        fs::copy_file(e2e::distFolder() / "data" / "bundle" / "assets" / "payload" / "sipproxy.exe",
                      kFolder / "sipproxy.exe");
        writeFile(kFolder / "nssm.exe", "nssm");
        writeFile(kFolder / "config" / "sipproxy.conf", "pbx_domain=acme.pbx.kavro.example\r\nauth_key=kv-9f3c\r\n");
        writeFile(kFolder / "logs" / "install.log", "[OK] installed\r\n");

        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        SC_HANDLE service = CreateServiceW(
            manager, L"KavroProxy", L"Kavro Proxy", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
            SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
            L"\"C:\\KavroProxy\\sipproxy.exe\" --service --log C:\\KavroProxy\\logs\\service.log", nullptr, nullptr,
            nullptr, nullptr, nullptr);
        ASSERT_NE(service, nullptr) << GetLastError();
        ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
        SERVICE_STATUS status{};
        for (int i = 0; i < 100 && QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_RUNNING; ++i)
            Sleep(50);
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
        ASSERT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

        HKEY entry = nullptr, detection = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEntryKey, 0, nullptr, 0, KEY_WOW64_64KEY | KEY_ALL_ACCESS,
                                  nullptr, &entry, nullptr),
                  ERROR_SUCCESS);
        setString(entry, L"DisplayName", L"Kavro Proxy");
        setString(entry, L"UninstallString", L"\"C:\\KavroProxy\\uninstall\\kavro_tunnel.exe\" /uninstall");
        setString(entry, L"QuietUninstallString",
                  L"\"C:\\KavroProxy\\uninstall\\kavro_tunnel.exe\" /uninstall /quiet");
        RegCloseKey(entry);
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDetectionKey, 0, nullptr, 0, KEY_WOW64_64KEY | KEY_ALL_ACCESS,
                                  nullptr, &detection, nullptr),
                  ERROR_SUCCESS);
        setString(detection, L"Version", L"3.1.0.2");
        RegCloseKey(detection);
    }
    void TearDown() override {
        _uninstaller.reset();
        clean();
    }
    void clean() {
        deleteService();
        deleteRegistration();
        std::error_code error;
        fs::remove_all(kFolder, error);
        // Under Wine a log folder left by an earlier run never counts as
        // trusted (every folder reports the user as its owner).
        fs::remove_all(kLogRoot, error);
    }

    // The default logs the runs left.
    static std::vector<fs::path> defaultLogs() {
        std::vector<fs::path> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(kLogRoot / "Setup" / "logs", error))
            found.push_back(entry.path());
        return found;
    }
    static inline const fs::path kLogRoot = L"C:\\ProgramData\\Kavro";

    // Starts `commandLine` exactly as written, as a deployment tool does,
    // with standard output and error in a file; returns the exit code.
    std::optional<DWORD> runAsWritten(std::wstring commandLine, std::string* output = nullptr,
                                      std::chrono::milliseconds limit = 90s) {
        static int runs = 0;
        const fs::path outFile = e2e::tempFolder() / ("kavro-uninstall-out-" + std::to_string(GetCurrentProcessId()) +
                                                      "-" + std::to_string(++runs));
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE out = CreateFileW(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit,
                                 CREATE_ALWAYS, 0, nullptr);
        if (out == INVALID_HANDLE_VALUE) {
            ADD_FAILURE() << "cannot make " << outFile << ": error " << GetLastError();
            return std::nullopt;
        }
        STARTUPINFOW startup{.cb = sizeof(STARTUPINFOW)};
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nullptr;
        startup.hStdOutput = out;
        startup.hStdError = out;
        PROCESS_INFORMATION process{};
        const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                            nullptr, nullptr, &startup, &process);
        CloseHandle(out);
        if (!started) {
            ADD_FAILURE() << "could not start: error " << GetLastError();
            return std::nullopt;
        }
        CloseHandle(process.hThread);
        std::optional<DWORD> code;
        if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0) {
            DWORD exit = 0;
            GetExitCodeProcess(process.hProcess, &exit);
            code = exit;
        } else {
            TerminateProcess(process.hProcess, 99);
        }
        CloseHandle(process.hProcess);
        if (output) *output = readFile(outFile);
        std::error_code error;
        fs::remove(outFile, error);
        return code;
    }

    void expectRemovedWithLogsKept() {
        EXPECT_FALSE(serviceKnown());
        EXPECT_FALSE(fs::exists(kFolder / "config"));
        EXPECT_FALSE(fs::exists(kFolder / "sipproxy.exe"));
        EXPECT_FALSE(fs::exists(kFolder / "uninstall"));
        EXPECT_EQ(readFile(kFolder / "logs" / "install.log"), "[OK] installed\r\n");
        std::vector<fs::path> left;
        for (const auto& entry : fs::directory_iterator(kFolder)) left.push_back(entry.path().filename());
        EXPECT_EQ(left, std::vector<fs::path>{"logs"});
        EXPECT_FALSE(keyExists(kEntryKey));
        EXPECT_FALSE(keyExists(kDetectionKey));
    }

    std::unique_ptr<e2e::DistCopy> _uninstaller;
};

TEST_F(Uninstall, QuietUninstallStringRemovesEverythingButTheLogs) {
    PendingRenames pending;
    const std::wstring command = stringValue(kEntryKey, L"QuietUninstallString");
    ASSERT_EQ(command, L"\"C:\\KavroProxy\\uninstall\\kavro_tunnel.exe\" /uninstall /quiet");
    std::string output;
    const auto code = runAsWritten(command, &output);
    ASSERT_TRUE(code.has_value()) << output;
    EXPECT_EQ(*code, 0u) << output;
    expectRemovedWithLogsKept();
    EXPECT_NE(output.find("Kavro Proxy has been removed."), std::string::npos) << output;
    // The key is named nowhere in what the run says.
    EXPECT_EQ(output.find("kv-9f3c"), std::string::npos) << output;
    // Without --log the run keeps its own log, the lines it printed once
    // the log was open.
    const auto logs = defaultLogs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs[0].filename().string().starts_with("uninstall-")) << logs[0];
    const std::string log = readFile(logs[0]);
    EXPECT_NE(log.find("Kavro Proxy has been removed.\r\n"), std::string::npos) << log;
    EXPECT_TRUE(output.ends_with(log)) << output << "\n---\n" << log;

    // The second time there is nothing to remove, and what the first run
    // moved out of its own folder while it ran is cleared away.
    const auto leftByFirst = quarantines();
    std::string again;
    const fs::path program = e2e::distFolder() / "kavro_tunnel.exe";
    const auto second = runAsWritten(L"\"" + program.wstring() + L"\" /UNINSTALL /Quiet", &again);
    ASSERT_TRUE(second.has_value()) << again;
    EXPECT_EQ(*second, 0u) << again;
    EXPECT_NE(again.find("nothing to remove"), std::string::npos) << again;
    EXPECT_TRUE(quarantines().empty());
    if (leftByFirst.empty())
        GTEST_SKIP() << "the first run left no folder of its own files behind here (the system deleted them at "
                        "once), so the second had nothing to clear";
}

TEST_F(Uninstall, QuietRemovalWithRemoveLogsLeavesNoFolderAndRefusesUnknownOptions) {
    std::string output;
    const auto refused =
        runAsWritten(L"\"C:\\KavroProxy\\uninstall\\kavro_tunnel.exe\" /uninstall /quiet --bogus", &output);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, 87u) << output;
    EXPECT_NE(output.find("Unknown argument: --bogus"), std::string::npos) << output;
    EXPECT_TRUE(serviceKnown());

    const auto code =
        runAsWritten(L"\"C:\\KavroProxy\\uninstall\\kavro_tunnel.exe\" /uninstall /quiet --remove-logs", &output);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0u) << output;
    EXPECT_FALSE(fs::exists(kFolder));
    EXPECT_FALSE(serviceKnown());
    EXPECT_FALSE(keyExists(kEntryKey));
}

// Apps & features runs the UninstallString: the removal pages in the
// wizard's window. Enter presses "Remove" on the first page and "Close" on
// the last, which ends with 0 only after a removal.
TEST_F(Uninstall, UninstallStringShowsThePagesAndRemoves) {
    e2e::Launch launch;
    launch.executable = L"C:\\KavroProxy\\uninstall\\kavro_tunnel.exe";
    launch.arguments = {L"/uninstall"};
    e2e::Program program(launch);
    ASSERT_TRUE(program.started()) << program.startError();
    const auto prepared = program.waitUntilPrepared(96);
    ASSERT_TRUE(prepared.prepared) << e2e::preparedDifferences(prepared.window, 96);
    // The confirmation page changes nothing by itself.
    Sleep(500);
    EXPECT_TRUE(serviceKnown());

    auto press = [&](WORD key) {
        SetForegroundWindow(prepared.window);
        INPUT keys[2] = {};
        keys[0].type = keys[1].type = INPUT_KEYBOARD;
        keys[0].ki.wVk = keys[1].ki.wVk = key;
        keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(2, keys, sizeof(INPUT));
    };
    press(VK_RETURN);
    EXPECT_TRUE(program.waitFor([] { return !serviceKnown() && !keyExists(kEntryKey); }, 60s));
    // The result page is up once the entry is gone; its "Close" ends the run.
    std::optional<DWORD> code;
    for (int attempt = 0; attempt < 20 && !code; ++attempt) {
        Sleep(500);
        press(VK_RETURN);
        code = program.waitForExit(1s);
    }
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0u);
    expectRemovedWithLogsKept();
}

}  // namespace
