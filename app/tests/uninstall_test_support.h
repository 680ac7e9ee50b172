/*
 * Builds and tears down a real installation through the Windows service manager, the registry and
 * the file system, and drives a removal to its end. install() clears an old service, lays down
 * files, starts a service from them and then writes the registry; cleanMachine() undoes this,
 * again starting with the service. The state is the machine itself, with one fixed folder, service
 * name and set of keys, so tests using it cannot run side by side. An ASSERT leaves just the
 * helper that holds it, so install() goes on to its next step after a failure.
 */
#pragma once

// The installed product as the removal finds it, made for real in the test
// prefix: C:\KavroProxy with its folders, the KavroProxy service (the
// sipproxy stand-in, running as a service of its own), and the registry
// values of the Apps & features entry and of the detection key.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "features/installer/data/product_registration.h"
#include "features/uninstall/data/removal_service.h"
#include "file_support.h"
#include "ui/async/event_loop.h"
#include "ui/io/process.h"
#include "ui/text/utf8.h"

namespace kavro::uninstalltest {

// The comma operator calls instance() during static initialization, normally before main, and
// stores true merely to have a value. Being inline, the variable is initialized once however many
// test files include it.
inline const bool loopCreatedOnMainThread = (ui::EventLoop::instance(), true);

// Changing this alone is not enough: the registry values, the copy target and the service command
// spell the path out as wide literals.
inline const std::string kFolder = "C:\\KavroProxy";

// A sibling of the test program's folder: a program in build\x\tests looks in build\x\dist.
inline std::filesystem::path distFolder() {
    return std::filesystem::path(ui::toWide(ui::executableFolder())).parent_path() / "dist";
}
inline std::filesystem::path standInProxy() {
    return distFolder() / "data" / "bundle" / "assets" / "payload" / "sipproxy.exe";
}

// Owns the manager handle for one scope. Full access needs administrator rights; get() is null
// when opening was refused.
class ServiceManager {
public:
    ServiceManager() : _manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {}
    ~ServiceManager() {
        if (_manager) CloseServiceHandle(_manager);
    }
    SC_HANDLE get() const { return _manager; }

private:
    SC_HANDLE _manager;
};

inline bool serviceKnown() {
    ServiceManager manager;
    SC_HANDLE service = OpenServiceW(manager.get(), L"KavroProxy", SERVICE_QUERY_STATUS);
    if (service) CloseServiceHandle(service);
    return service != nullptr;
}

// Stops and deletes a KavroProxy service that an earlier test left, and
// waits until it is gone.
inline void deleteServiceIfAny() {
    ServiceManager manager;
    SC_HANDLE service = OpenServiceW(manager.get(), L"KavroProxy", SERVICE_ALL_ACCESS);
    if (!service) return;
    SERVICE_STATUS status{};
    // The result is ignored because a service that is already stopped refuses the control; the
    // loop below then sees SERVICE_STOPPED at once. It waits at most 100 × 100 ms, 10 seconds.
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    for (int i = 0; i < 100; ++i) {
        if (QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOPPED) break;
        Sleep(100);
    }
    DeleteService(service);
    // Must come before the wait: Windows keeps a deleted service's entry until the last handle to
    // it is closed.
    CloseServiceHandle(service);
    for (int i = 0; i < 100 && serviceKnown(); ++i) Sleep(100);
}

inline void setValue(HKEY key, const wchar_t* name, const std::wstring& text) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// Looks in the 64-bit registry view, where registerProduct() writes. A key that cannot be opened
// for any reason counts as missing.
inline bool machineKeyExists(const wchar_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_WOW64_64KEY | KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The entry and the detection values as an installation writes them.
inline void registerProduct() {
    HKEY entry = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUninstallEntryKey, 0, nullptr, 0, KEY_WOW64_64KEY | KEY_ALL_ACCESS,
                              nullptr, &entry, nullptr),
              ERROR_SUCCESS);
    setValue(entry, L"DisplayName", L"Kavro Proxy");
    setValue(entry, L"UninstallString", L"\"C:\\KavroProxy\\uninstall\\kavro_tunnel.exe\" /uninstall");
    setValue(entry, L"QuietUninstallString", L"\"C:\\KavroProxy\\uninstall\\kavro_tunnel.exe\" /uninstall /quiet");
    RegCloseKey(entry);
    HKEY detection = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDetectionKey, 0, nullptr, 0, KEY_WOW64_64KEY | KEY_ALL_ACCESS,
                              nullptr, &detection, nullptr),
              ERROR_SUCCESS);
    setValue(detection, L"Version", L"3.1.0.2");
    setValue(detection, L"InstallLocation", L"C:\\KavroProxy");
    RegCloseKey(detection);
}

// The files of an installation, with the proxy stand-in as sipproxy.exe.
inline void stageInstalledFiles() {
    kavro_test::removeTree(kFolder);
    kavro_test::writeFileBytes(kFolder + "\\config\\sipproxy.conf", "pbx_domain=acme.pbx.kavro.example\r\nauth_key=kv-secret\r\n");
    kavro_test::writeFileBytes(kFolder + "\\logs\\install.log", "[OK] installed\r\n");
    kavro_test::writeFileBytes(kFolder + "\\nssm.exe", "nssm");
    kavro_test::writeFileBytes(kFolder + "\\run-elevated.ps1", "# script");
    kavro_test::writeFileBytes(kFolder + "\\uninstall\\data\\bundle\\note.txt", "deep");
    // CopyFileW creates no folders, so the writes above have to come first.
    ASSERT_TRUE(CopyFileW(standInProxy().c_str(), L"C:\\KavroProxy\\sipproxy.exe", FALSE)) << standInProxy();
    // DeleteFileW refuses read-only files, so this one tests more than a plain delete.
    SetFileAttributesW(L"C:\\KavroProxy\\run-elevated.ps1", FILE_ATTRIBUTE_READONLY);
}

// The KavroProxy service, running the stand-in proxy.
inline void startService() {
    ServiceManager manager;
    const std::wstring command =
        L"\"C:\\KavroProxy\\sipproxy.exe\" --service --log C:\\KavroProxy\\logs\\service.log";
    SC_HANDLE service = CreateServiceW(manager.get(), L"KavroProxy", L"Kavro Proxy", SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                       command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr) << "CreateServiceW: error " << GetLastError();
    ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << "StartServiceW: error " << GetLastError();
    SERVICE_STATUS status{};
    // StartServiceW returns before the service is running, so poll for up to 200 × 50 ms, 10
    // seconds.
    for (int i = 0; i < 200; ++i) {
        if (QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING) break;
        Sleep(50);
    }
    CloseServiceHandle(service);
    ASSERT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
}

// A whole installation: files, running service, registration.
inline void install() {
    // Goes first because CreateServiceW fails on a name that exists, and a running sipproxy.exe
    // cannot be overwritten or deleted.
    deleteServiceIfAny();
    stageInstalledFiles();
    startService();
    registerProduct();
}

// Everything the tests may have made, gone.
inline void cleanMachine() {
    deleteServiceIfAny();
    kavro_test::removeTree(kFolder);
    (void)removeProductRegistration();
    // Deletes the key only if it has no subkeys left, hence after the registration is removed.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kavro", KEY_WOW64_64KEY, 0);
}

// Runs one removal to its end on the event loop; `heard` hears its steps.
inline RemovalOutcome runRemoval(RemovalService& service, RemovalOptions options = {},
                                 std::function<void(const RemovalStep&)> heard = {}) {
    std::optional<RemovalOutcome> outcome;
    // The coroutine uses this lambda's reference captures after it suspends, so the lambda needs a
    // name and must outlive the task.
    auto run = [&]() -> ui::Task<void> {
        RemovalOutcome ended = co_await service.remove(options, heard);
        outcome = ended;
    };
    ui::Task<void> task = run();
    // Setting outcome ends the loop. After 120 seconds the test is marked failed and the caller
    // gets an internal failure instead of an empty optional.
    EXPECT_TRUE(ui::EventLoop::instance().runUntil([&] { return outcome.has_value(); }, std::chrono::seconds(120)));
    return outcome.value_or(RemovalOutcome::failedWith(RemovalFailure::internal, "did not end"));
}

// Lists files and folders, not recursively, in the order the file system gives them. A missing
// folder yields an empty list, just as an empty one does.
inline std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(ui::toWide(folder + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = ui::fromWide(data.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

}  // namespace kavro::uninstalltest
