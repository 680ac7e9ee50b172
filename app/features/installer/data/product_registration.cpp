/*
 * Records the installed product in the registry, reads its recorded version back, compares dotted
 * versions and removes the record. Registration runs from registerInstalledProduct, which measures
 * the install folder, through writeProductRegistration, which builds one list of values per key,
 * to writeMachineKey, which makes a key's values match its list. Nothing is rolled back: a failure
 * part way leaves what was already written or deleted, and a repeated call starts again from the
 * first step. No state is kept between calls.
 */
#include "features/installer/data/product_registration.h"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <variant>
#include <vector>

#include "features/installer/data/folder_tree.h"
#include "features/installer/data/install_folder.h"
#include "features/installer/data/install_service.h"
#include "ui/io/unique_handle.h"
#include "ui/text/utf8.h"

#ifndef KAVRO_PRODUCT_VERSION
#error "KAVRO_PRODUCT_VERSION must be defined by the build (CMake's PROJECT_VERSION)"
#endif

namespace kavro {

namespace {

constexpr std::string_view installLocation = InstallService::installFolder;

// Deletes HKLM\`path` with everything under it, in the 64-bit view.
DWORD deleteMachineKey(const wchar_t* path) {
    const std::wstring full(path);
    // The path must contain a backslash: SOFTWARE\Kavro\Proxy splits into the parent
    // SOFTWARE\Kavro, which is opened, and the name Proxy, which is deleted from it.
    const std::size_t split = full.rfind(L'\\');
    const std::wstring parentPath = full.substr(0, split), name = full.substr(split + 1);
    ui::UniqueRegistryKey parent;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, parentPath.c_str(), 0,
                                   KEY_WOW64_64KEY | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | DELETE | KEY_SET_VALUE,
                                   parent.put());
    // Without the parent the key cannot exist either, which counts as removed.
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
    status = RegDeleteTreeW(parent.get(), name.c_str());
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND)
        status = RegDeleteKeyExW(parent.get(), name.c_str(), KEY_WOW64_64KEY, 0);
    // The tree call may already have taken the key itself with it; the second delete then reports
    // ERROR_FILE_NOT_FOUND, and that is the wanted end state.
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : static_cast<DWORD>(status);
}

// A REG_SZ value of HKLM\`path` (64-bit view); nothing when the key or the
// value is missing, of another type, or empty.
std::optional<std::string> readMachineString(const wchar_t* path, const wchar_t* name) {
    ui::UniqueRegistryKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_WOW64_64KEY | KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, size = 0;
    // The first query passes no buffer and gets just the type and the size, which is in bytes.
    if (RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    // One more character than asked: a value stored without its terminator
    // still reads as a whole string.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    // The type is checked again because the value can change between the two queries; one that has
    // outgrown the buffer fails here and reads as nothing.
    if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    // Cuts the text to what was really read. "3.1" stored with its terminator is 8 bytes: the
    // buffer has 5 characters, 4 remain here, and the loop below drops the terminator to leave 3.
    text.resize(std::min<std::size_t>(text.size(), got / sizeof(wchar_t)));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    if (text.empty()) return std::nullopt;
    return ui::fromWide(text);
}

// The alternative held in data picks the registry type: a wstring is written as REG_SZ, a DWORD as
// REG_DWORD.
struct RegistryValue {
    std::wstring name;
    std::variant<std::wstring, DWORD> data;
};

// `what` is the middle of the sentence and must read on into the key's path, as "cannot open"
// does.
std::string failure(const wchar_t* path, std::string_view what, LSTATUS status) {
    return "Kavro Proxy is installed, but Setup could not record it in Apps & features and for deployment tools (" +
           std::string(what) + " HKLM\\" + ui::fromWide(path) + ", error " + std::to_string(status) +
           "). Run Setup again as an administrator.";
}

// Sets `values` on HKLM\`path` (64-bit view), created when missing, and
// removes every other value there, so the key holds exactly this version's.
std::expected<void, std::string> writeMachineKey(const wchar_t* path, const std::vector<RegistryValue>& values) {
    ui::UniqueRegistryKey key;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_WOW64_64KEY | KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS) return std::unexpected(failure(path, "cannot open", status));
    for (const RegistryValue& value : values) {
        if (const auto* text = std::get_if<std::wstring>(&value.data)) {
            // The size is in bytes and includes the terminator: "3.1" is passed as (3 + 1) * 2 =
            // 8.
            status = RegSetValueExW(key.get(), value.name.c_str(), 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(text->c_str()),
                                    static_cast<DWORD>((text->size() + 1) * sizeof(wchar_t)));
        } else {
            const DWORD number = std::get<DWORD>(value.data);
            status = RegSetValueExW(key.get(), value.name.c_str(), 0, REG_DWORD,
                                    reinterpret_cast<const BYTE*>(&number), sizeof number);
        }
        if (status != ERROR_SUCCESS) return std::unexpected(failure(path, "cannot write " + ui::fromWide(value.name) + " in", status));
    }

    // Names are gathered first and deleted afterwards, since deleting during the enumeration would
    // shift the indexes and skip values.
    std::vector<std::wstring> others;
    for (DWORD index = 0;; ++index) {
        wchar_t name[16384];
        // Set anew on each pass, because the call replaces the buffer's capacity with the length
        // of the name it found.
        DWORD length = static_cast<DWORD>(std::size(name));
        status = RegEnumValueW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) return std::unexpected(failure(path, "cannot list the values of", status));
        const std::wstring found(name, length);
        // Registry value names ignore case, so an existing "version" is the value just written as
        // "Version" and must not be deleted as a stranger.
        const bool ours = std::any_of(values.begin(), values.end(), [&](const RegistryValue& v) {
            return CompareStringOrdinal(v.name.c_str(), -1, found.c_str(), -1, TRUE) == CSTR_EQUAL;
        });
        if (!ours) others.push_back(found);
    }
    for (const std::wstring& name : others) {
        status = RegDeleteValueW(key.get(), name.c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            return std::unexpected(failure(path, "cannot remove " + ui::fromWide(name) + " from", status));
    }
    return {};
}

// One or more runs of digits joined by single dots.
bool isDottedVersion(std::string_view text) {
    // Refusing a leading dot here is also what makes text[i - 1] in the loop valid.
    if (text.empty() || text.front() == '.' || text.back() == '.') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            if (text[i - 1] == '.') return false;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// The next part of a dotted version from `at` on, without leading zeros
// ("" for zero, and for a part that is missing).
std::string_view nextPart(std::string_view text, std::size_t& at) {
    if (at >= text.size()) return {};
    std::size_t end = text.find('.', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(at, end - at);
    // Steps over the dot. After the last part this lies past the end of the text, so the next call
    // returns an empty part.
    at = end + 1;
    // For a part made of zeros the search finds nothing and returns npos; the min turns that into
    // the whole length, so "00" becomes "" while "010" becomes "10".
    part.remove_prefix(std::min(part.find_first_not_of('0'), part.size()));
    return part;
}

}  // namespace

std::string_view productVersion() { return KAVRO_PRODUCT_VERSION; }

std::optional<std::strong_ordering> compareVersions(std::string_view a, std::string_view b) {
    if (!isDottedVersion(a) || !isDottedVersion(b)) return std::nullopt;
    // Parts compared as numbers of any length: first by their number of
    // digits, then digit by digit, so that no part can overflow.
    std::size_t atA = 0, atB = 0;
    while (atA < a.size() || atB < b.size()) {
        const std::string_view partA = nextPart(a, atA), partB = nextPart(b, atB);
        // More digits means a larger number only because nextPart has removed the leading zeros.
        if (partA.size() != partB.size()) return partA.size() <=> partB.size();
        if (const int order = partA.compare(partB); order != 0) return order <=> 0;
    }
    return std::strong_ordering::equal;
}

std::optional<std::string> readInstalledVersion() {
    // The stored text is returned unchecked; one that is not a dotted version makes
    // compareVersions return nothing.
    if (auto version = readMachineString(kUninstallEntryKey, L"DisplayVersion")) return version;
    return readMachineString(kDetectionKey, L"Version");
}

std::expected<void, std::string> writeProductRegistration(const ProductRegistration& registration) {
    // Checked before either key is touched, so a malformed version leaves the registry as it was.
    if (!isDottedVersion(registration.version))
        return std::unexpected("Setup's own version \"" + registration.version + "\" is not a version number.");
    // install-offline.ps1 writes the same values when Setup runs without
    // administrator rights (its -RegisterVersion); keep the two the same.
    const std::wstring version = ui::toWide(registration.version);
    const std::wstring location = ui::toWide(installLocation);
    const std::wstring program = ui::toWide(kUninstallerProgram);
    const std::vector<RegistryValue> entry = {
        {L"DisplayName", std::wstring(L"Kavro Proxy")},
        {L"DisplayVersion", version},
        {L"Publisher", std::wstring(L"Kavro Networks Ltd.")},
        {L"InstallLocation", location},
        {L"DisplayIcon", program + L",0"},
        {L"EstimatedSize", DWORD(registration.estimatedSizeKb)},
        {L"UninstallString", L"\"" + program + L"\" /uninstall"},
        {L"QuietUninstallString", L"\"" + program + L"\" /uninstall /quiet"},
        {L"NoModify", DWORD(1)},
        {L"NoRepair", DWORD(1)},
    };
    const std::vector<RegistryValue> detection = {
        {L"Version", version},
        {L"InstallLocation", location},
    };
    // Detection first: a deployment tool that finds the entry finds the
    // values its rule reads too.
    if (auto written = writeMachineKey(kDetectionKey, detection); !written) return written;
    return writeMachineKey(kUninstallEntryKey, entry);
}

std::expected<void, std::string> registerInstalledProduct() {
    // Takes as long as measuring the folder does and blocks meanwhile; InstallService::run
    // therefore calls this function through ui::inBackground.
    auto bytes = measureFolder(std::string(installLocation));
    // The script's success speaks for the service; a folder that is not
    // there (nothing was staged into it) only has no size to record.
    if (!bytes && bytes.error().kind == ui::FileError::Kind::notFound) bytes = 0;
    if (!bytes)
        return std::unexpected("Kavro Proxy is installed, but Setup could not measure its folder to record it in "
                               "Apps & features: " +
                               bytes.error().text());
    // Rounds up: 1 byte gives 1 KB, 1024 bytes give 1, 1025 give 2, and 0 stays 0.
    const std::uint64_t kb = (*bytes + 1023) / 1024;
    // The size is capped at the largest DWORD before the cast, which would otherwise wrap a huge
    // folder to a small number.
    return writeProductRegistration(ProductRegistration{
        .version = std::string(productVersion()),
        .estimatedSizeKb = static_cast<std::uint32_t>(std::min<std::uint64_t>(kb, std::numeric_limits<DWORD>::max())),
    });
}

RegistrationWriter registrationWriter() {
    return isRunningAsAdministrator() ? RegistrationWriter::setup : RegistrationWriter::installScript;
}

std::expected<void, std::string> removeProductRegistration() {
    // Stops at the first key that fails, so the detection values stay while the entry cannot be
    // removed. Calling again is fine, as a key already gone counts as success.
    for (const wchar_t* key : {kUninstallEntryKey, kDetectionKey}) {
        if (const DWORD status = deleteMachineKey(key); status != ERROR_SUCCESS) {
            return std::unexpected("Could not remove the registry key HKLM\\" + ui::fromWide(key) + " (error " +
                                   std::to_string(status) + ").");
        }
    }
    return {};
}

}  // namespace kavro
