#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kavro {

// Where the installed product is recorded, all under HKEY_LOCAL_MACHINE in
// the 64-bit view: the Apps & features entry, and the values that
// deployment tools' detection rules read (Version, InstallLocation).
inline constexpr wchar_t kUninstallEntryKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KavroProxy";
inline constexpr wchar_t kDetectionKey[] = L"SOFTWARE\\Kavro\\Proxy";

// The copy of the distribution folder that stays installed to remove the
// product with, and the program in it that the entry names.
inline constexpr std::string_view kUninstallerFolder = "C:\\KavroProxy\\uninstall";
inline constexpr std::string_view kUninstallerProgram = "C:\\KavroProxy\\uninstall\\kavro_tunnel.exe";

// Removes the Apps & features entry and the detection values. Keys that do
// not exist are not an error. Fails with the message to show.
std::expected<void, std::string> removeProductRegistration();

}  // namespace kavro
