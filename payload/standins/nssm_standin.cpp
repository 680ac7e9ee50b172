// Development stand-in for nssm.exe, built when the vendor's binary is not
// supplied (see payload/README.md). It understands the commands that
// install-offline.ps1 uses and carries them out with the service control
// manager, registering the service program directly: the stand-in
// sipproxy.exe is a real service program, so no wrapper is needed.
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
// Settings live where nssm keeps them, under the service's Parameters key;
// the service's command line is rebuilt from them after every change.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct ServiceHandle {
    SC_HANDLE h = nullptr;
    ~ServiceHandle() {
        if (h) CloseServiceHandle(h);
    }
};

int fail(const wchar_t* what) {
    DWORD code = GetLastError();
    std::fwprintf(stderr, L"%ls failed: error %lu\n", what, code);
    return code ? static_cast<int>(code) : 1;
}

std::wstring quoted(const std::wstring& s) { return L"\"" + s + L"\""; }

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

std::wstring parameter(const std::wstring& name, const std::wstring& value) {
    wchar_t buffer[4096];
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, parametersKey(name).c_str(), value.c_str(), RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                     nullptr, buffer, &size) != ERROR_SUCCESS)
        return {};
    return buffer;
}

std::wstring commandLine(const std::wstring& name) {
    std::wstring line = quoted(parameter(name, L"Application")) + L" --service";
    if (auto log = parameter(name, L"AppStdout"); !log.empty()) line += L" --log " + quoted(log);
    if (auto params = parameter(name, L"AppParameters"); !params.empty()) line += L" " + params;
    return line;
}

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
                                             (quoted(args[2]) + L" --service").c_str(), nullptr, nullptr, nullptr,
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
            ok = setParameter(name, what, value) &&
                 ChangeServiceConfigW(service.h, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                      commandLine(name).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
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
