/*
 * Checks the parts an installation without a user interface rests on: reading the command line,
 * reading the auth key, and the lock that keeps two installations apart. The argument and key
 * tests compare results and exact messages in tables. The lock tests work on a real named mutex,
 * which Windows ties to a thread, so contention and abandonment are produced with a second thread.
 * Each test must let go of the lock before the next one can acquire it.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <thread>

#include "features/installer/data/install_lock.h"
#include "features/installer/presentation/unattended/unattended_install.h"

namespace {

using kavro::InstallLock;
using kavro::UnattendedCommand;

// Fields not named in `expected` keep their defaults and are compared too, so an option that sets
// something extra fails its case. In the help cases this means that `/quiet` and the unknown
// option leave no trace in the result.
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

// An empty value counts as a missing one. Duplicates are found in any letter case, and the message
// uses the lower-case spelling: `--PBX-domain` after `--pbx-domain` is reported as `--pbx-domain`.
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

// The text is cut at the first line end before it is trimmed, so a leading line break gives an
// empty key and the second line is not tried. Spaces inside the key stay; a byte order mark and
// white space outside ASCII are removed from the ends.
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
    // Only the start is compared, because the reason after the colon may differ between systems.
    EXPECT_TRUE(read.error().starts_with("Cannot read the auth key file C:\\kavro-no-such-folder\\key.txt: "))
        << read.error();
}

// Holds the install lock on a thread of its own for as long as the object lives. A Windows mutex
// may be taken again by the thread that already owns it, so a second lock on the test's thread
// would not be refused.
struct OtherThreadLock {
    OtherThreadLock() {
        thread = std::thread([this] {
            InstallLock lock;
            result = lock.acquire();
            // Set after `result` is written, so the constructor returns only when `result` can be
            // read without a race.
            SetEvent(taken);
            WaitForSingleObject(release, INFINITE);
        });
        WaitForSingleObject(taken, INFINITE);
    }
    ~OtherThreadLock() {
        SetEvent(release);
        // The join comes before the handles are closed, since the thread is still waiting on
        // `release`; it also ensures that the thread's lock object is gone when the destructor
        // returns.
        thread.join();
        CloseHandle(taken);
        CloseHandle(release);
    }
    // The members are initialised before the constructor body starts the thread, so both events
    // exist when it uses them. They are manual-reset events and start unsignalled.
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
    // The inner block has ended here, and with it the other thread and its lock.
    InstallLock again;
    EXPECT_EQ(again.acquire(), InstallLock::Result::acquired);
    again.release();
    EXPECT_FALSE(again.held());
}

TEST(InstallLockTest, AbandonedLockCountsAsFree) {
    std::thread([] {
        InstallLock* leaked = new InstallLock;
        ASSERT_EQ(leaked->acquire(), InstallLock::Result::acquired);
        // The thread ends owning the mutex: it is abandoned. The handle stays
        // open so that the mutex itself lives on.
    }).join();
    // Waiting for an abandoned mutex reports WAIT_ABANDONED but still grants ownership, so
    // `acquire()` has to count that as success; otherwise a crashed installation would block the
    // next one.
    InstallLock lock;
    EXPECT_EQ(lock.acquire(), InstallLock::Result::acquired);
}

TEST(InstallLockTest, OnlyTheSystemAndAdministratorsMayOpenTheMutex) {
    InstallLock lock;
    ASSERT_EQ(lock.acquire(), InstallLock::Result::acquired);
    // `READ_CONTROL` is enough to read the access list. `lock` stays alive meanwhile, because the
    // named mutex exists only while a handle to it is open.
    HANDLE mutex = OpenMutexW(READ_CONTROL, FALSE, InstallLock::name);
    ASSERT_NE(mutex, nullptr);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    ASSERT_EQ(GetSecurityInfo(mutex, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(mutex);
    LPWSTR text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                                     DACL_SECURITY_INFORMATION, &text, nullptr));
    // Copied so that both system buffers can be freed before the checks. `dacl` points into
    // `descriptor` and is not freed by itself.
    std::wstring sddl(text);
    LocalFree(text);
    LocalFree(descriptor);
    if (sddl.empty() || sddl == L"D:") GTEST_SKIP() << "this system keeps no access list on kernel objects";
    // A protected list, which inherits nothing, with full access for the local system (SY) and the
    // built-in administrators (BA) and no entry for anyone else.
    EXPECT_EQ(sddl, L"D:P(A;;GA;;;SY)(A;;GA;;;BA)");
}

}  // namespace
