#include "features/installer/data/key_file.h"

#include <windows.h>
#include <bcrypt.h>
#include <sddl.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "features/installer/data/process_user.h"
#include "ui/io/files.h"
#include "ui/io/unique_handle.h"
#include "ui/text/utf8.h"

namespace kavro {

namespace {

// "kavro-key-" and 32 hexadecimal digits from the system's random source:
// nobody can guess the name before the file exists.
std::expected<std::string, DWORD> randomName() {
    std::array<std::uint8_t, 16> bytes{};
    const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) return std::unexpected(static_cast<DWORD>(ERROR_GEN_FAILURE));
    static constexpr char digits[] = "0123456789abcdef";
    std::string name = "kavro-key-";
    for (std::uint8_t b : bytes) name.push_back(digits[b >> 4]), name.push_back(digits[b & 15]);
    return name + ".tmp";
}

std::string tempFolder() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
    if (n == 0 || n > MAX_PATH + 1) return {};
    std::wstring folder(buffer, n);
    // A short (8.3) form would reach the script as a different spelling of
    // the same folder; the long form is what the user sees.
    const DWORD longLength = GetLongPathNameW(folder.c_str(), nullptr, 0);
    if (longLength > 0) {
        std::wstring longForm(longLength, L'\0');
        const DWORD got = GetLongPathNameW(folder.c_str(), longForm.data(), longLength);
        if (got > 0 && got < longLength) folder.assign(longForm.data(), got);
    }
    while (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
    return ui::fromWide(folder);
}

}  // namespace

std::wstring KeyFile::accessListFor(std::wstring_view userSid) {
    // P: protected, so that nothing the temporary folder grants is
    // inherited. FA: full control. SY: SYSTEM. BA: Administrators.
    return L"D:P(A;;FA;;;" + std::wstring(userSid) + L")(A;;FA;;;SY)(A;;FA;;;BA)";
}

std::expected<KeyFile, ui::FileError> KeyFile::create(std::string_view key) {
    const std::string folder = tempFolder();
    if (folder.empty()) {
        return std::unexpected(ui::fileErrorFromOs("Cannot find the temporary folder", "", GetLastError()));
    }
    return createIn(folder, key);
}

std::expected<KeyFile, ui::FileError> KeyFile::createIn(const std::string& folder, std::string_view key) {
    const std::wstring user = currentUserSidText();
    if (user.empty())
        return std::unexpected(ui::fileErrorFromOs("Cannot read the current user", folder, GetLastError()));
    ui::UniqueLocal<PSECURITY_DESCRIPTOR> descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(accessListFor(user).c_str(), SDDL_REVISION_1,
                                                              descriptor.put(), nullptr)) {
        return std::unexpected(ui::fileErrorFromOs("Cannot build the key file's access list", folder, GetLastError()));
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};

    auto name = randomName();
    if (!name) {
        return std::unexpected(ui::fileErrorFromOs("Cannot make a name for the key file", folder, name.error()));
    }
    const std::string path = folder + "\\" + *name;
    // CREATE_NEW: never an existing file, nor a link planted under the name.
    // Read and delete sharing only: the script reads it, nobody may write
    // it, and the handle's delete-on-close removes it whatever happens.
    ui::UniqueHandle handle(CreateFileW(ui::toWide(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                        FILE_SHARE_READ | FILE_SHARE_DELETE, &attributes, CREATE_NEW,
                                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    const DWORD createCode = GetLastError();
    descriptor.reset();
    if (!handle) return std::unexpected(ui::fileErrorFromOs("Cannot create the key file", path, createCode));
    KeyFile file(std::move(handle), path);

    const char* data = key.data();
    std::size_t left = key.size();
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(file._handle.get(), data, static_cast<DWORD>(left), &written, nullptr) || written == 0)
            return std::unexpected(ui::fileErrorFromOs("Cannot write the key file", path, GetLastError()));
        data += written;
        left -= written;
    }
    return file;
}

}  // namespace kavro
