#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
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

// The version of this Setup and of the product it installs, as the build
// states it (CMake's PROJECT_VERSION), e.g. "3.1.0.2".
std::string_view productVersion();

// Compares two dotted versions part by part as numbers: 3.1.0.10 is newer
// than 3.1.0.2, and missing parts count as 0 (3.1 is 3.1.0.0). Nothing
// when either is not one or more runs of digits joined by single dots.
std::optional<std::strong_ordering> compareVersions(std::string_view a, std::string_view b);

// The installed version: the entry's DisplayVersion, else the detection
// Version; nothing when neither holds a value (no installation, or one that
// left only its service behind, whose version is unknown).
std::optional<std::string> readInstalledVersion();

// What the registration records besides its fixed values.
struct ProductRegistration {
    std::string version;
    std::uint32_t estimatedSizeKb = 0;
};

// Writes the Apps & features entry and the detection values with
// `registration`, replacing what an earlier installation wrote there (values
// this version does not write are removed). Fails with the message to show.
//
// The elevated install-offline.ps1 writes the same values when Setup runs
// without administrator rights and passes it -RegisterVersion; a change to
// either writer must be made to the other.
std::expected<void, std::string> writeProductRegistration(const ProductRegistration& registration);

// The registration of this version as it is now installed: the install
// folder measured (in KB, rounded up; links not followed) and written.
std::expected<void, std::string> registerInstalledProduct();

// Which side records a successful installation. HKLM can be written only
// with administrator rights: a copy of Setup that has them writes the entry
// itself once the script has succeeded; one without them (the user declined
// the elevation prompt, and the script asks for approval itself) has the
// elevated script write it.
enum class RegistrationWriter { setup, installScript };
RegistrationWriter registrationWriter();

// Removes the Apps & features entry and the detection values. Keys that do
// not exist are not an error. Fails with the message to show.
std::expected<void, std::string> removeProductRegistration();

}  // namespace kavro
