#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <thread>

#include "file_support.h"
#include "ui/io/text.h"

#include "features/installer/data/install_lock.h"
#include "features/installer/presentation/unattended/unattended_install.h"

namespace {

using kavro::InstallLock;
using kavro::UnattendedCommand;

TEST(UnattendedArguments, AcceptedCommandLines) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        UnattendedCommand expected;
    } cases[] = {
        {"all options", {"/quiet", "--pbx-domain", "a.b", "--auth-key-file", "k.txt", "--log", "s.log", "--delete-key-file"},
         {.pbxDomain = "a.b", .authKeyFile = "k.txt", .logFile = "s.log", .deleteKeyFile = true}},
        {"any case, values kept as typed", {"--QUIET", "--Auth-Key-File", "K.TXT", "--PBX-DOMAIN", "A.B"},
         {.pbxDomain = "A.B", .authKeyFile = "K.TXT"}},
        {"key from standard input", {"/Quiet", "--pbx-domain", "a.b", "--auth-key-file", "-"},
         {.pbxDomain = "a.b", .authKeyFile = "-"}},
        {"the hand-over's mark is not the unattended mode's",
         {"/quiet", "--handed-over", "--pbx-domain", "a.b", "--auth-key-file", "k"},
         {.pbxDomain = "a.b", .authKeyFile = "k"}},
        {"help wins over anything else", {"/quiet", "--bogus", "/?"}, {.help = true}},
        {"help alone", {"--Help"}, {.help = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = kavro::parseUnattendedArguments(c.arguments);
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        EXPECT_EQ(*parsed, c.expected);
    }
}

TEST(UnattendedArguments, RejectedCommandLinesSayWhy) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"--pbx-domain", "a.b", "--auth-key-file", "k"}, "The option /quiet is missing."},
        {{"/quiet", "--auth-key-file", "k"}, "The option --pbx-domain is missing."},
        {{"/quiet", "--pbx-domain", "a.b"}, "The option --auth-key-file is missing."},
        {{"/quiet", "--pbx-domain", "a.b", "--auth-key-file"}, "The option --auth-key-file needs a value."},
        {{"/quiet", "--pbx-domain", "a.b", "--auth-key-file", ""}, "The option --auth-key-file needs a value."},
        {{"/quiet", "--pbx-domain", "a.b", "--PBX-domain", "c.d", "--auth-key-file", "k"},
         "The option --pbx-domain is given more than once."},
        {{"/quiet", "--pbx-domain", "a.b", "--auth-key-file", "k", "--log", "x", "--log", "y"},
         "The option --log is given more than once."},
        {{"/quiet", "--pbx-domain", "a.b", "--auth-key-file", "k", "extra"}, "Unknown argument: extra"},
        {{"/quiet", "--pbx-domain", "a.b", "--Auth-Key", "secret-key"},
         "The auth key is not accepted on the command line. Put it in a file and use --auth-key-file."},
    };
    for (const auto& c : cases) {
        auto parsed = kavro::parseUnattendedArguments(c.arguments);
        ASSERT_FALSE(parsed.has_value()) << c.message;
        EXPECT_EQ(parsed.error(), c.message);
        // The message never repeats a value after --auth-key.
        EXPECT_EQ(parsed.error().find("secret-key"), std::string::npos);
    }
}

TEST(UnattendedKey, FirstLineTrimmed) {
    struct Case {
        const char* text;
        const char* key;
    } cases[] = {
        {"kv-12345678", "kv-12345678"},
        {"  kv-12345678 \t\r\nsecond", "kv-12345678"},
        {"\xEF\xBB\xBFkv-12345678\n", "kv-12345678"},
        {"kv-1234 5678\n", "kv-1234 5678"},
        {"\r\nkv-12345678", ""},
        {"\xC2\xA0kv-12345678\xE2\x80\x83\n", "kv-12345678"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(kavro::firstLineOfKey(c.text), c.key) << c.text;
}

TEST(UnattendedKey, FileErrorsNameTheFile) {
    std::string missing = std::string("C:\\kavro-no-such-folder\\key.txt");
    auto read = kavro::readAuthKey(missing);
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(read.error().starts_with("Cannot read the auth key file C:\\kavro-no-such-folder\\key.txt: "))
        << read.error();
}

// A folder of its own under the temporary folder, removed with its files.
struct ScratchFolder {
    ScratchFolder() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path = ui::fromWide(temp) + "kavro-unattended-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryW(ui::toWide(path).c_str(), nullptr);
    }
    ~ScratchFolder() {
        for (const auto& name : made) DeleteFileW(ui::toWide(name).c_str());
        RemoveDirectoryW(ui::toWide(path).c_str());
    }
    std::string file(const std::string& name, const std::string& bytes) {
        std::string full = path + "\\" + name;
        kavro_test::writeFileBytes(full, bytes);
        made.push_back(full);
        return full;
    }
    std::string hardLink(const std::string& name, const std::string& target) {
        std::string full = path + "\\" + name;
        EXPECT_TRUE(CreateHardLinkW(ui::toWide(full).c_str(), ui::toWide(target).c_str(), nullptr));
        made.push_back(full);
        return full;
    }
    std::string path;
    std::vector<std::string> made;
};

// Under Wine, drive Z: is a second route to every file of drive C:, as a
// junction on the way would be on Windows. Empty elsewhere.
std::string otherRouteTo(const std::string& path) {
    using UnixName = char* (*)(const wchar_t*);
    auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return {};
    char* unix = unixName(ui::toWide(path).c_str());
    if (!unix) return {};
    std::string viaZ = std::string("Z:") + unix;
    HeapFree(GetProcessHeap(), 0, unix);
    for (char& c : viaZ)
        if (c == '/') c = '\\';
    return GetFileAttributesW(ui::toWide(viaZ).c_str()) == INVALID_FILE_ATTRIBUTES ? std::string() : viaZ;
}

bool exists(const std::string& path) { return GetFileAttributesW(ui::toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// Run as an administrator, the key file's path must not lead Setup to read
// or delete another file: a second name (hard link) or another route to the
// file is refused, and nothing is deleted then.
TEST(UnattendedFiles, KeyFileIsReadAndDeletedOnlyThroughACheckedHandle) {
    ScratchFolder folder;
    const std::string victim = folder.file("victim.txt", "kv-victim-12345\r\nrest\r\n");
    struct Case {
        const char* name;
        std::string path;
        bool remove;
        const char* refusal;  // null: read
    } cases[] = {
        {"kept", folder.file("kept.txt", " kv-12345678 \r\n"), false, nullptr},
        {"deleted", folder.file("deleted.txt", "kv-12345678"), true, nullptr},
        {"a second name of another file", folder.hardLink("linked.txt", victim), true, "hard links"},
        {"another route to a file", otherRouteTo(folder.file("routed.txt", "kv-victim-12345\r\n")), true, "leads to"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.path.empty()) {
            std::printf("(skipped: no second route to a file can be made here)\n");
            continue;
        }
        std::optional<std::string> deleteProblem;
        auto key = kavro::readAuthKey(c.path, c.remove, &deleteProblem);
        EXPECT_EQ(deleteProblem, std::nullopt);
        if (!c.refusal) {
            ASSERT_TRUE(key.has_value()) << key.error();
            EXPECT_EQ(*key, "kv-12345678");
            EXPECT_EQ(exists(c.path), !c.remove);
        } else {
            ASSERT_FALSE(key.has_value()) << *key;
            EXPECT_NE(key.error().find(c.refusal), std::string::npos) << key.error();
            EXPECT_EQ(key.error().find("kv-victim"), std::string::npos);
            EXPECT_TRUE(exists(victim));
            EXPECT_TRUE(exists(c.path));
        }
    }
}

// The log is appended to through a checked handle, and never lies inside
// the install folder, whose log the run reads back: as given, or where the
// open really led.
TEST(UnattendedFiles, LogIsAppendedThroughACheckedHandleAndNeverInsideTheInstallFolder) {
    ScratchFolder folder;
    const std::string victim = folder.file("victim.log", "victim\r\n");
    const std::string existing = folder.file("existing.log", "earlier\r\n");
    const std::string fresh = folder.path + "\\fresh.log";
    folder.made.push_back(fresh);
    {
        auto log = kavro::openUnattendedLog(existing);
        ASSERT_TRUE(log.has_value()) << log.error();
        ASSERT_TRUE(log->write(ui::bytesOf("next\r\n")));
        auto created = kavro::openUnattendedLog(fresh);
        ASSERT_TRUE(created.has_value()) << created.error();
        ASSERT_TRUE(created->write(ui::bytesOf("first\r\n")));
    }
    EXPECT_EQ(kavro_test::readFileBytes(existing), "earlier\r\nnext\r\n");
    EXPECT_EQ(kavro_test::readFileBytes(fresh), "first\r\n");

    struct Case {
        const char* name;
        std::string path;
        const char* refusal;
    } cases[] = {
        {"a second name of another file", folder.hardLink("linked.log", victim), "hard links"},
        {"another route to a file", otherRouteTo(folder.file("routed.log", "victim\r\n")), "leads to"},
        {"the install log", "C:\\KavroProxy\\logs\\install.log", "lies inside the install folder C:\\KavroProxy"},
        {"another case", "c:\\kavroproxy\\LOGS\\setup.log", "lies inside the install folder"},
        {"forward slashes", "C:/KavroProxy/setup.log", "lies inside the install folder"},
        {"a way round", "C:\\Windows\\..\\KavroProxy\\setup.log", "lies inside the install folder"},
        {"the folder itself", "C:\\KavroProxy", "lies inside the install folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.path.empty()) {
            std::printf("(skipped: no second route to a file can be made here)\n");
            continue;
        }
        const bool existed = exists(c.path);
        auto log = kavro::openUnattendedLog(c.path);
        ASSERT_FALSE(log.has_value());
        EXPECT_NE(log.error().find(c.refusal), std::string::npos) << log.error();
        EXPECT_EQ(exists(c.path), existed) << "created or removed by a refused open";
    }
    EXPECT_EQ(kavro_test::readFileBytes(victim), "victim\r\n");
    // A folder beside the install folder whose name merely starts the same.
    const std::string beside = "C:\\KavroProxy.logs\\setup.log";
    EXPECT_FALSE(kavro::openUnattendedLog(beside).error().find("inside") != std::string::npos);
}

// The short (8.3) name of the install folder leads inside it as well: only
// the final path of the opened handle shows it.
TEST(UnattendedFiles, LogReachedThroughTheInstallFoldersShortNameIsRefused) {
    const bool made = CreateDirectoryW(L"C:\\KavroProxy", nullptr) != FALSE;
    wchar_t shortName[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(L"C:\\KavroProxy", shortName, MAX_PATH);
    const std::wstring folder(shortName, length);
    if (length == 0 || _wcsicmp(folder.c_str(), L"C:\\KavroProxy") == 0) {
        if (made) RemoveDirectoryW(L"C:\\KavroProxy");
        GTEST_SKIP() << "the install folder has no short name of its own here";
    }
    const std::string path = ui::fromWide(folder) + "\\kavro-short-name-test.log";
    auto log = kavro::openUnattendedLog(path);
    const bool left = exists("C:\\KavroProxy\\kavro-short-name-test.log");
    DeleteFileW(L"C:\\KavroProxy\\kavro-short-name-test.log");
    if (made) RemoveDirectoryW(L"C:\\KavroProxy");
    ASSERT_FALSE(log.has_value()) << path;
    EXPECT_NE(log.error().find("lies inside the install folder"), std::string::npos) << log.error();
    EXPECT_FALSE(left) << "the refused log was left behind";
}

struct OtherThreadLock {
    OtherThreadLock() {
        thread = std::thread([this] {
            InstallLock lock;
            result = lock.acquire();
            SetEvent(taken);
            WaitForSingleObject(release, INFINITE);
        });
        WaitForSingleObject(taken, INFINITE);
    }
    ~OtherThreadLock() {
        SetEvent(release);
        thread.join();
        CloseHandle(taken);
        CloseHandle(release);
    }
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    InstallLock::Result result = InstallLock::Result::failed;
    std::thread thread;
};

TEST(InstallLockTest, HeldElsewhereRefusesAndIsFreeAgainAfterwards) {
    {
        OtherThreadLock other;
        ASSERT_EQ(other.result, InstallLock::Result::acquired);
        InstallLock second;
        EXPECT_EQ(second.acquire(), InstallLock::Result::heldByOther);
        EXPECT_FALSE(second.held());
    }
    InstallLock again;
    EXPECT_EQ(again.acquire(), InstallLock::Result::acquired);
    again.release();
    EXPECT_FALSE(again.held());
}

TEST(InstallLockTest, AbandonedLockCountsAsFree) {
    InstallLock* leaked = new InstallLock;
    std::thread([leaked] {
        ASSERT_EQ(leaked->acquire(), InstallLock::Result::acquired);
        // The thread ends owning the mutex: it is abandoned. The handle stays
        // open so that the mutex itself lives on.
    }).join();
    InstallLock lock;
    EXPECT_EQ(lock.acquire(), InstallLock::Result::acquired);
    // Both handles closed, the mutex is gone again for the tests that follow.
    delete leaked;
}

TEST(InstallLockTest, MutexBelongsToAdministratorsAndOnlyTheyAndTheSystemMayOpenIt) {
    InstallLock lock;
    ASSERT_EQ(lock.acquire(), InstallLock::Result::acquired);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    ASSERT_EQ(GetSecurityInfo(lock.native(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    LPWSTR text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr));
    std::wstring sddl(text);
    LocalFree(text);
    LocalFree(descriptor);
    if (sddl.find(L"D:") == std::wstring::npos || sddl.ends_with(L"D:"))
        GTEST_SKIP() << "this system keeps no access list on kernel objects";
    EXPECT_EQ(sddl, L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)");
}

// The decision on an existing global mutex: only an owner that a standard
// user cannot set makes it Setup's.
TEST(InstallLockTest, OnlyAdministratorsOrTheSystemAsOwnerAreTrusted) {
    struct Case {
        const wchar_t* sid;
        bool trusted;
    } cases[] = {
        {L"S-1-5-32-544", true},                  // Administrators
        {L"S-1-5-18", true},                      // SYSTEM
        {L"S-1-5-32-545", false},                 // Users
        {L"S-1-1-0", false},                      // Everyone
        {L"S-1-5-11", false},                     // Authenticated Users
        {L"S-1-5-21-1-2-3-1000", false},          // a user
        {L"S-1-5-21-1-2-3-500", false},           // a local administrator account, not the group
    };
    for (const auto& c : cases) {
        PSID sid = nullptr;
        ASSERT_TRUE(ConvertStringSidToSidW(c.sid, &sid));
        EXPECT_EQ(InstallLock::trustedOwner(sid), c.trusted) << std::string(c.sid, c.sid + wcslen(c.sid));
        LocalFree(sid);
    }
    EXPECT_FALSE(InstallLock::trustedOwner(nullptr));
}

// This process's user, as an SDDL SID string.
std::wstring currentUserSid() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    alignas(TOKEN_USER) unsigned char buffer[256] = {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size);
    CloseHandle(token);
    LPWSTR text = nullptr;
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
    std::wstring sid = text ? text : L"";
    LocalFree(text);
    return sid;
}

HANDLE createSquatter(bool event, const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    HANDLE object = event ? CreateEventW(&attributes, TRUE, FALSE, InstallLock::name)
                          : CreateMutexW(&attributes, FALSE, InstallLock::name);
    LocalFree(descriptor);
    return object;
}

// A user who creates the lock's global name first, as a mutex or as another
// kind of object, must neither make Setup believe that another copy is
// installing nor let it go on as if it held the mark. With private
// namespaces the global name plays no part at all.
TEST(InstallLockTest, NameTakenByAnotherUserIsNeitherAnotherCopyNorTheLock) {
    const std::wstring user = currentUserSid();
    ASSERT_FALSE(user.empty());
    struct Case {
        const char* name;
        bool event;
        std::wstring sddl;
    } cases[] = {
        {"a mutex that everybody may open", false, L"O:" + user + L"D:(A;;GA;;;WD)"},
        {"a mutex that nobody may open", false, L"O:" + user + L"D:P"},
        {"an event", true, L"O:" + user + L"D:(A;;GA;;;WD)"},
    };
    const bool namespaces = InstallLock::privateNamespacesAvailable();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE squatter = createSquatter(c.event, c.sddl);
        ASSERT_NE(squatter, nullptr) << GetLastError();
        ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "the name must be new to the squatter";
        InstallLock lock;
        const InstallLock::Result result = lock.acquire();
        if (namespaces) {
            EXPECT_EQ(result, InstallLock::Result::acquired) << "the global name must not matter";
        } else {
            EXPECT_EQ(result, InstallLock::Result::blocked);
            EXPECT_FALSE(lock.held());
        }
        lock.release();
        CloseHandle(squatter);
    }
}

// A process without administrator rights (the wizard after a declined
// prompt) cannot hold the mark, and is told so rather than "another copy".
// The decision is taken on the token: this process's token with the
// Administrators group turned into a deny-only group, as in the filtered
// token of an administrator who has not been elevated, stands for one.
TEST(InstallLockTest, OnlyATokenWithTheAdministratorsGroupEnabledMayHoldTheMark) {
    EXPECT_TRUE(InstallLock::tokenMayHold(nullptr)) << "the tests run as an administrator";
    HANDLE own = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY, &own));
    alignas(SID) unsigned char sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof(sid);
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &sidSize));
    SID_AND_ATTRIBUTES disabled{sid, 0};
    HANDLE restricted = nullptr, examined = nullptr;
    ASSERT_TRUE(CreateRestrictedToken(own, 0, 1, &disabled, 0, nullptr, 0, nullptr, &restricted));
    ASSERT_TRUE(DuplicateToken(restricted, SecurityIdentification, &examined));
    const bool mayHold = InstallLock::tokenMayHold(examined);
    // Whether the system really made the group deny-only in that token.
    alignas(TOKEN_GROUPS) unsigned char groups[8192];
    DWORD size = 0;
    bool denyOnly = false;
    if (GetTokenInformation(examined, TokenGroups, groups, sizeof(groups), &size)) {
        const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(groups);
        for (DWORD i = 0; i < list->GroupCount; ++i)
            if (EqualSid(list->Groups[i].Sid, sid))
                denyOnly = (list->Groups[i].Attributes & SE_GROUP_USE_FOR_DENY_ONLY) != 0;
    }
    CloseHandle(examined);
    CloseHandle(restricted);
    CloseHandle(own);
    if (!denyOnly) GTEST_SKIP() << "this system does not make the Administrators group deny-only in a restricted token";
    EXPECT_FALSE(mayHold);
}

TEST(InstallLockTest, MessagesNameTheReason) {
    using Result = InstallLock::Result;
    EXPECT_EQ(kavro::installLockMessage(Result::heldByOther, 0), kavro::kInstallationRunningMessage);
    EXPECT_EQ(kavro::installLockMessage(Result::blocked, ERROR_ACCESS_DENIED), kavro::kInstallationBlockedMessage);
    const std::string failed = kavro::installLockMessage(Result::failed, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(failed.starts_with("Could not mark the installation as running. ")) << failed;
    EXPECT_TRUE(failed.ends_with(" (error 8)")) << failed;
    EXPECT_EQ(kavro::installLockMessage(Result::failed, 0), "Could not mark the installation as running.");
}

}  // namespace
