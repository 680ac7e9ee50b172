// Development stand-in for nssm.exe, built when the vendor's binary is not
// supplied (see payload/README.md). It understands the commands that
// install-offline.ps1 uses and carries them out with the service control
// manager. Like nssm, it registers itself as the service's program and, when
// the service control manager starts it without arguments, runs the
// configured application as its child: output appended to AppStdout, and
// the exit action of AppExit (Restart after a pause, Exit, Ignore) when the
// child ends.
//
//   nssm install NAME PROGRAM
//   nssm set NAME Application|AppParameters|AppDirectory|AppStdout|AppStderr VALUE
//   nssm set NAME DisplayName|Description VALUE
//   nssm set NAME Start SERVICE_AUTO_START|SERVICE_DEMAND_START
//   nssm set NAME ObjectName LocalSystem
//   nssm set NAME AppExit Default Restart|Exit|Ignore
//   nssm set NAME AppThrottle MILLISECONDS
//   nssm start|stop|status NAME
//   nssm remove NAME confirm
//
// Settings live where nssm keeps them, under the service's Parameters key.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Closes its handle at the end of the scope, so the early returns in wmain need no cleanup. A copy
// would close the same handle twice, so keep it a local variable.
struct ServiceHandle {
    SC_HANDLE h = nullptr;
    ~ServiceHandle() {
        if (h) CloseServiceHandle(h);
    }
};

// Reads the error code before printing can change it and makes it the exit code: opening a service
// that does not exist exits with 1060. A code of 0 becomes 1, so a failure does not look like
// success.
int fail(const wchar_t* what) {
    DWORD code = GetLastError();
    std::fwprintf(stderr, L"%ls failed: error %lu\n", what, code);
    return code ? static_cast<int>(code) : 1;
}

// Keeps a path with spaces together as one argument when the command line is split.
std::wstring quoted(const std::wstring& s) { return L"\"" + s + L"\""; }

// Relative to HKEY_LOCAL_MACHINE. Reading and writing both build the key here, so they meet at the
// same place.
std::wstring parametersKey(const std::wstring& name) {
    return L"SYSTEM\\CurrentControlSet\\Services\\" + name + L"\\Parameters";
}

// A string setting under the service's Parameters key, or with `underParameters`
// false under SYSTEM\CurrentControlSet\Services\<name> as given (a subkey).
bool setParameter(const std::wstring& name, const std::wstring& value, const std::wstring& data,
                  bool underParameters = true) {
    HKEY key = nullptr;
    const std::wstring path =
        underParameters ? parametersKey(name) : L"SYSTEM\\CurrentControlSet\\Services\\" + name;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    LONG r = RegSetValueExW(key, value.c_str(), 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

bool setNumber(const std::wstring& name, const std::wstring& value, DWORD data) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, parametersKey(name).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    LONG r = RegSetValueExW(key, value.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

// A value that is absent, unreadable or too long for the buffer gives an empty string, which
// commandLine treats as not set.
std::wstring parameter(const std::wstring& name, const std::wstring& value) {
    wchar_t buffer[4096];
    DWORD size = sizeof buffer;
    // RRF_NOEXPAND returns references such as %TEMP% as stored, so a rebuilt command line keeps
    // them. RegGetValueW also guarantees the terminating null that the return below needs.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, parametersKey(name).c_str(), value.c_str(), RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                     nullptr, buffer, &size) != ERROR_SUCCESS)
        return {};
    return buffer;
}

std::wstring ownPath() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, n);
}

DWORD number(const std::wstring& name, const std::wstring& value, DWORD fallback) {
    DWORD data = 0, size = sizeof data;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, parametersKey(name).c_str(), value.c_str(), RRF_RT_REG_DWORD, nullptr, &data,
                     &size) != ERROR_SUCCESS)
        return fallback;
    return data;
}

std::wstring exitAction(const std::wstring& name) {
    wchar_t buffer[64];
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, (parametersKey(name) + L"\\AppExit").c_str(), nullptr,
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, buffer, &size) != ERROR_SUCCESS)
        return L"Restart";
    return buffer;
}

// The service side: started by the service control manager, it runs the
// configured application until the service is stopped.
std::wstring serviceName;
SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopEvent = nullptr;

void report(DWORD state, DWORD exitCode = NO_ERROR) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    // Paused between restarts of its application, nssm still takes a stop.
    status.dwControlsAccepted =
        state == SERVICE_RUNNING || state == SERVICE_PAUSED ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    status.dwWin32ExitCode = exitCode;
    SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI control(DWORD code, DWORD, LPVOID, LPVOID) {
    if (code == SERVICE_CONTROL_STOP || code == SERVICE_CONTROL_SHUTDOWN) {
        report(SERVICE_STOP_PENDING);
        SetEvent(stopEvent);
    }
    return NO_ERROR;
}

HANDLE startApplication() {
    const std::wstring application = parameter(serviceName, L"Application");
    std::wstring line = quoted(application);
    if (auto params = parameter(serviceName, L"AppParameters"); !params.empty()) line += L" " + params;
    const std::wstring folder = parameter(serviceName, L"AppDirectory");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE log = INVALID_HANDLE_VALUE;
    if (auto path = parameter(serviceName, L"AppStdout"); !path.empty())
        log = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = log;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION started{};
    BOOL ok = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                             folder.empty() ? nullptr : folder.c_str(), &startup, &started);
    if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
    if (!ok) return nullptr;
    CloseHandle(started.hThread);
    return started.hProcess;
}

void WINAPI serviceMain(DWORD argc, LPWSTR* argv) {
    if (argc > 0) serviceName = argv[0];
    statusHandle = RegisterServiceCtrlHandlerExW(serviceName.c_str(), control, nullptr);
    if (!statusHandle) return;
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool reported = false;
    for (;;) {
        HANDLE child = startApplication();
        if (!child) {
            report(SERVICE_STOPPED, GetLastError());
            return;
        }
        if (!reported) report(SERVICE_RUNNING), reported = true;
        const ULONGLONG begin = GetTickCount64();
        HANDLE both[] = {stopEvent, child};
        const DWORD which = WaitForMultipleObjects(2, both, FALSE, INFINITE);
        if (which != WAIT_OBJECT_0 + 1) {
            TerminateProcess(child, 0);
            CloseHandle(child);
            report(SERVICE_STOPPED);
            return;
        }
        DWORD code = 0;
        GetExitCodeProcess(child, &code);
        CloseHandle(child);
        const std::wstring action = exitAction(serviceName);
        if (action == L"Exit") {
            report(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR);
            return;
        }
        if (action == L"Ignore") {
            WaitForSingleObject(stopEvent, INFINITE);
            report(SERVICE_STOPPED);
            return;
        }
        // Restart: an application that ran shorter than the throttle time is
        // restarted after a pause, shown as "paused" as nssm does.
        if (GetTickCount64() - begin < number(serviceName, L"AppThrottle", 1500)) {
            report(SERVICE_PAUSED);
            if (WaitForSingleObject(stopEvent, 2000) == WAIT_OBJECT_0) {
                report(SERVICE_STOPPED);
                return;
            }
            report(SERVICE_RUNNING);
        }
    }
}

// Polls up to 120 times, 250 ms apart, so it gives up after about 30 seconds. False means either a
// failed query or a timeout.
bool waitFor(SC_HANDLE service, DWORD state) {
    for (int i = 0; i < 120; ++i) {
        SERVICE_STATUS status{};
        if (!QueryServiceStatus(service, &status)) return false;
        if (status.dwCurrentState == state) return true;
        Sleep(250);
    }
    return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> args(argv + 1, argv + argc);
    if (args.empty()) {
        // Started by the service control manager.
        wchar_t none[] = L"";
        SERVICE_TABLE_ENTRYW table[] = {{none, serviceMain}, {nullptr, nullptr}};
        if (StartServiceCtrlDispatcherW(table)) return 0;
    }
    if (args.size() < 2) {
        std::fputws(L"nssm development stand-in: install, set, start, stop, status, remove\n", stderr);
        return 1;
    }
    const std::wstring& command = args[0];
    const std::wstring& name = args[1];
    ServiceHandle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
    if (!manager.h) return fail(L"Opening the service control manager");

    if (command == L"install" && args.size() >= 3) {
        ServiceHandle service{CreateServiceW(manager.h, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                             SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                             quoted(ownPath()).c_str(), nullptr, nullptr, nullptr,
                                             nullptr, nullptr)};
        if (!service.h) return fail(L"Registering the service");
        if (!setParameter(name, L"Application", args[2])) return fail(L"Saving the service's settings");
        std::wprintf(L"Service \"%ls\" installed successfully!\n", name.c_str());
        return 0;
    }

    ServiceHandle service{OpenServiceW(manager.h, name.c_str(), SERVICE_ALL_ACCESS)};
    if (!service.h) return fail(L"Opening the service");

    if (command == L"set" && args.size() >= 4) {
        const std::wstring& what = args[2];
        const std::wstring& value = args[3];
        BOOL ok = TRUE;
        if (what == L"DisplayName") {
            ok = ChangeServiceConfigW(service.h, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, value.c_str());
        } else if (what == L"Description") {
            std::wstring text = value;
            SERVICE_DESCRIPTIONW description{text.data()};
            ok = ChangeServiceConfig2W(service.h, SERVICE_CONFIG_DESCRIPTION, &description);
        } else if (what == L"ObjectName") {
            // Only the service's own account; the stand-in takes no password.
            ok = value == L"LocalSystem" &&
                 ChangeServiceConfigW(service.h, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, nullptr,
                                      nullptr, nullptr, nullptr, L"LocalSystem", nullptr, nullptr);
        } else if (what == L"AppExit") {
            // nssm keeps the exit actions in a key of their own, the default
            // one as the key's default value.
            ok = args.size() >= 5 && value == L"Default" &&
                 (args[4] == L"Restart" || args[4] == L"Exit" || args[4] == L"Ignore") &&
                 setParameter(name + L"\\Parameters\\AppExit", L"", args[4], false);
        } else if (what == L"AppThrottle") {
            ok = !value.empty() && value.find_first_not_of(L"0123456789") == std::wstring::npos &&
                 setNumber(name, what, static_cast<DWORD>(std::stoul(value)));
        } else if (what == L"Start") {
            DWORD start = value == L"SERVICE_AUTO_START" ? SERVICE_AUTO_START : SERVICE_DEMAND_START;
            ok = ChangeServiceConfigW(service.h, SERVICE_NO_CHANGE, start, SERVICE_NO_CHANGE, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
        } else {
            ok = setParameter(name, what, value);
        }
        if (!ok) return fail(L"Changing the service");
        std::wprintf(L"Set parameter \"%ls\" for service \"%ls\" to \"%ls\"!\n", what.c_str(), name.c_str(),
                     value.c_str());
        return 0;
    }
    if (command == L"start") {
        if (!StartServiceW(service.h, 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
            return fail(L"Starting the service");
        if (!waitFor(service.h, SERVICE_RUNNING)) return fail(L"Waiting for the service to run");
        std::wprintf(L"%ls: START: The operation completed successfully.\n", name.c_str());
        return 0;
    }
    if (command == L"stop") {
        SERVICE_STATUS status{};
        if (!ControlService(service.h, SERVICE_CONTROL_STOP, &status) && GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
            return fail(L"Stopping the service");
        if (!waitFor(service.h, SERVICE_STOPPED)) return fail(L"Waiting for the service to stop");
        std::wprintf(L"%ls: STOP: The operation completed successfully.\n", name.c_str());
        return 0;
    }
    if (command == L"status") {
        SERVICE_STATUS status{};
        if (!QueryServiceStatus(service.h, &status)) return fail(L"Querying the service");
        std::wprintf(L"%ls\n", status.dwCurrentState == SERVICE_RUNNING ? L"SERVICE_RUNNING" : L"SERVICE_STOPPED");
        return 0;
    }
    if (command == L"remove" && args.size() >= 3 && args[2] == L"confirm") {
        if (!DeleteService(service.h)) return fail(L"Removing the service");
        std::wprintf(L"Service \"%ls\" removed successfully!\n", name.c_str());
        return 0;
    }
    std::fwprintf(stderr, L"nssm development stand-in: unknown command\n");
    return 1;
}
