/*
 * Reads the SID of the user in this process's token and turns it into text; a failing system call
 * gives an empty result, which the text form passes on.
 */
#include "features/installer/data/process_user.h"

#include <windows.h>
#include <sddl.h>

#include "ui/io/unique_handle.h"

namespace kavro {

std::vector<std::uint8_t> currentUserSid() {
    ui::UniqueHandle token;
    {
        HANDLE raw = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
        token.reset(raw);
    }
    DWORD size = 0;
    // This call passes no buffer and is expected to fail; it only fills in the size to allocate.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<std::uint8_t> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    // The SID lies inside buffer, so its bytes are copied out before buffer goes.
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* begin = static_cast<const std::uint8_t*>(sid);
    return std::vector<std::uint8_t>(begin, begin + GetLengthSid(sid));
}

std::wstring currentUserSidText() {
    std::vector<std::uint8_t> sid = currentUserSid();
    if (sid.empty()) return {};
    ui::UniqueLocal<wchar_t*> text;
    if (!ConvertSidToStringSidW(sid.data(), text.put())) return {};
    return text.get();
}

}  // namespace kavro
