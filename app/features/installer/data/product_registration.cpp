#include "features/installer/data/product_registration.h"

#include <windows.h>

#include "ui/io/text.h"

namespace kavro {

namespace {

// Deletes HKLM\`path` with everything under it, in the 64-bit view.
DWORD deleteMachineKey(const wchar_t* path) {
    const std::wstring full(path);
    const std::size_t split = full.rfind(L'\\');
    const std::wstring parentPath = full.substr(0, split), name = full.substr(split + 1);
    HKEY parent = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, parentPath.c_str(), 0,
                                   KEY_WOW64_64KEY | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | DELETE | KEY_SET_VALUE,
                                   &parent);
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
    status = RegDeleteTreeW(parent, name.c_str());
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) status = RegDeleteKeyExW(parent, name.c_str(), KEY_WOW64_64KEY, 0);
    RegCloseKey(parent);
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : static_cast<DWORD>(status);
}

}  // namespace

std::expected<void, std::string> removeProductRegistration() {
    for (const wchar_t* key : {kUninstallEntryKey, kDetectionKey}) {
        if (const DWORD status = deleteMachineKey(key); status != ERROR_SUCCESS) {
            return std::unexpected("Could not remove the registry key HKLM\\" + ui::fromWide(key) + " (error " +
                                   std::to_string(status) + ").");
        }
    }
    return {};
}

}  // namespace kavro
