/*
 * Checks the temporary file that hands the key to the install script: who may open it, what it
 * contains and how long it exists. The access list is tested as a descriptor built from text,
 * without a file. The rest is tested on a real file in a temporary folder, by opening it a second
 * time as another reader or writer would.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "features/installer/data/key_file.h"
#include "features/installer/data/process_user.h"
#include "install_test_support.h"

namespace kavro {
namespace {

using namespace installtest;

// Copies the binary SID into a vector so that SIDs can be compared by value, then frees the block
// the conversion allocated. Text that can't be converted gives an empty vector, which matches no
// real SID and so fails the comparison.
std::vector<std::uint8_t> sidOf(const wchar_t* text) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(text, &sid)) return {};
    const auto* begin = static_cast<const std::uint8_t*>(sid);
    std::vector<std::uint8_t> bytes(begin, begin + GetLengthSid(sid));
    LocalFree(sid);
    return bytes;
}

// Wine keeps no access lists on files, so the descriptor is checked as
// built: what CreateFileW is given for the new file.
TEST(KeyFile, TheAccessListIsProtectedAndNamesOnlyTheUserSystemAndAdministrators) {
    // The prefix check also rejects an empty result, so the list below is built for a real
    // account.
    const std::wstring user = currentUserSidText();
    ASSERT_TRUE(user.starts_with(L"S-1-5-")) << ui::fromWide(user);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(KeyFile::accessListFor(user).c_str(),
                                                                     SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited from the temporary folder";
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    ASSERT_TRUE(present);
    ASSERT_NE(dacl, nullptr) << "a null list would allow everyone";
    // In the order in which accessListFor writes them, because entries are compared by index: the
    // user, then SYSTEM (S-1-5-18), then the Administrators group (S-1-5-32-544). The equal count
    // rules out a further entry for anyone else.
    const std::vector<std::vector<std::uint8_t>> expected = {sidOf(user.c_str()), sidOf(L"S-1-5-18"),
                                                             sidOf(L"S-1-5-32-544")};
    ASSERT_EQ(dacl->AceCount, expected.size());
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        SCOPED_TRACE(i);
        void* raw = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &raw));
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(ace->Header.AceFlags, 0) << "no inheritance flags";
        EXPECT_EQ(ace->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));
        // SidStart is only the first part of a SID of variable length that continues past the
        // struct, so its address is taken and the length is asked of the SID itself.
        const auto* sid = reinterpret_cast<const std::uint8_t*>(&ace->SidStart);
        EXPECT_EQ(std::vector<std::uint8_t>(sid, sid + GetLengthSid(const_cast<std::uint8_t*>(sid))), expected[i]);
    }
    LocalFree(descriptor);
}

TEST(KeyFile, HoldsExactlyTheKeyIsReadableNotWritableByOthersAndGoesWithTheObject) {
    TempFolder folder;
    // The accented letter and the dash take two and three bytes in UTF-8, so the 22 characters
    // become 25 bytes and a conversion to another code page would show.
    const std::string key = "caf\u00e9-key \u2014 with spaces";
    // Declared outside the block so that the path can still be checked once the KeyFile is gone.
    std::string path;
    {
        auto file = KeyFile::createIn(folder.path(), key);
        ASSERT_TRUE(file) << file.error().text();
        path = file->path();
        EXPECT_TRUE(path.starts_with(folder.path() + "\\kavro-key-")) << path;
        // As the script opens it: read access, read, write and delete sharing.
        HANDLE reader = CreateFileW(w(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        char buffer[256];
        DWORD got = 0;
        // The buffer is much larger than the key, so a byte order mark or a line end would be read
        // too and make the strings differ.
        ASSERT_TRUE(ReadFile(reader, buffer, sizeof buffer, &got, nullptr));
        EXPECT_EQ(std::string(buffer, got), key) << "UTF-8, no mark, no line end";
        CloseHandle(reader);
        // Nobody may write it while it exists.
        HANDLE writer = CreateFileW(w(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);

        // Same folder and same key while the first file still exists, so creation must find
        // another name and not fail or reuse the file.
        auto second = KeyFile::createIn(folder.path(), key);
        ASSERT_TRUE(second);
        EXPECT_NE(second->path(), path) << "each file has a new random name";
    }
    EXPECT_FALSE(exists(path)) << "deleted when its handle closed";
}

}  // namespace
}  // namespace kavro
