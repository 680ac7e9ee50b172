#include "features/uninstall/data/service_removal.h"

#include <windows.h>

#include <tlhelp32.h>

#include <thread>

#include "features/uninstall/data/system_reason.h"
#include "ui/io/files.h"
#include "ui/io/unique_handle.h"
#include "ui/text/utf8.h"

namespace kavro {

namespace {

// A handle of the service control manager (the manager itself or a
// service), closed with CloseServiceHandle.
struct ServiceHandleTraits {
    using Type = SC_HANDLE;
    static SC_HANDLE held(SC_HANDLE handle) noexcept { return handle; }
    static void free(SC_HANDLE handle) noexcept { CloseServiceHandle(handle); }
    static constexpr bool outParameter = false;
};
using ScHandle = ui::UniqueOwner<ServiceHandleTraits>;

bool sameProgram(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

std::optional<DWORD> currentState(SC_HANDLE service) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                              &needed))
        return std::nullopt;
    return status.dwCurrentState;
}

}  // namespace

bool serviceExists(std::wstring_view name) {
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return false;
    const std::wstring serviceName(name);
    ScHandle service(OpenServiceW(manager.get(), serviceName.c_str(), SERVICE_QUERY_STATUS));
    return static_cast<bool>(service);
}

std::expected<ServiceRemoval, ServiceRemovalError> removeService(std::wstring_view name,
                                                                 const ServiceRemovalTimings& timings,
                                                                 void (*afterStop)(void*), void* afterStopContext) {
    const std::wstring serviceName(name);
    const std::string shown = ui::fromWide(serviceName);
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return std::unexpected(ServiceRemovalError{
            false, "Could not open the service control manager: " + systemReason(GetLastError())});
    ScHandle service(OpenServiceW(manager.get(), serviceName.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service) {
        const DWORD code = GetLastError();
        if (code == ERROR_SERVICE_DOES_NOT_EXIST) return ServiceRemoval::absent;
        return std::unexpected(
            ServiceRemovalError{false, "Could not open the " + shown + " service: " + systemReason(code)});
    }

    // A stop that the service cannot take yet (it is starting or already
    // stopping) is asked again while the wait lasts.
    const auto deadline = std::chrono::steady_clock::now() + timings.stopLimit;
    bool askedToStop = false;
    for (;;) {
        const auto state = currentState(service.get());
        if (!state)
            return std::unexpected(ServiceRemovalError{
                false, "Could not read the state of the " + shown + " service: " + systemReason(GetLastError())});
        if (*state == SERVICE_STOPPED) break;
        if (!askedToStop || *state == SERVICE_RUNNING || *state == SERVICE_PAUSED) {
            SERVICE_STATUS status{};
            if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
                askedToStop = true;
            } else {
                const DWORD code = GetLastError();
                if (code == ERROR_SERVICE_NOT_ACTIVE) break;
                if (code != ERROR_SERVICE_CANNOT_ACCEPT_CTRL && code != ERROR_SERVICE_REQUEST_TIMEOUT)
                    return std::unexpected(
                        ServiceRemovalError{false, "Could not stop the " + shown + " service: " + systemReason(code)});
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timings.stopLimit).count();
            return std::unexpected(ServiceRemovalError{
                true, "The " + shown + " service did not stop within " + std::to_string(seconds) +
                          " seconds. Nothing was removed. Stop it in the Services console or restart Windows, "
                          "then run the removal again."});
        }
        std::this_thread::sleep_for(timings.poll);
    }

    if (afterStop) afterStop(afterStopContext);

    if (!DeleteService(service.get())) {
        const DWORD code = GetLastError();
        if (code != ERROR_SERVICE_MARKED_FOR_DELETE)
            return std::unexpected(
                ServiceRemovalError{false, "Could not delete the " + shown + " service: " + systemReason(code)});
    }
    // The service control manager deletes a service once the last handle to
    // it is closed, ours included; another program's (the Services console,
    // a monitoring agent) keeps it until that program lets go.
    service.reset();
    const auto goneBy = std::chrono::steady_clock::now() + timings.goneLimit;
    for (;;) {
        ScHandle again(OpenServiceW(manager.get(), serviceName.c_str(), SERVICE_QUERY_STATUS));
        if (!again && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return ServiceRemoval::removed;
        if (std::chrono::steady_clock::now() >= goneBy) return ServiceRemoval::markedForDeletion;
        again.reset();
        std::this_thread::sleep_for(timings.poll);
    }
}

std::vector<std::string> endProcessesRunning(const std::vector<std::string>& programs) {
    std::vector<std::wstring> wanted;
    for (const std::string& program : programs) wanted.push_back(ui::toWide(program));
    std::vector<std::string> survivors;
    ui::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return survivors;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == self || entry.th32ProcessID == 0) continue;
        ui::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                                        entry.th32ProcessID));
        if (!process) continue;
        // The image is read from the handle that is ended: an id that is
        // reused after the snapshot names another process, never this one.
        wchar_t image[MAX_PATH * 4];
        DWORD length = static_cast<DWORD>(std::size(image));
        if (!QueryFullProcessImageNameW(process.get(), 0, image, &length)) continue;
        const std::wstring path(image, length);
        bool ours = false;
        for (const std::wstring& program : wanted) ours = ours || sameProgram(path, program);
        if (!ours) continue;
        if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) continue;
        if (!TerminateProcess(process.get(), 1) || WaitForSingleObject(process.get(), 5000) != WAIT_OBJECT_0)
            survivors.push_back(ui::fromWide(path));
    }
    return survivors;
}

}  // namespace kavro
