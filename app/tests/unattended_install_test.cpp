/*
 * Checks a command-line installation that runs without a window, from its arguments to its log,
 * against the real Windows API and file system. The tests follow the order of such a run:
 * arguments are parsed, the key file is read and perhaps deleted, values are validated, the
 * install lock is taken, progress lines are derived from controller states, and a log is opened.
 * Files and folders are made in temporary places, but the install folder's path and the lock's
 * name are the real, machine-wide ones, so tests that touch them must leave both as they found
 * them. Where the system cannot provide what a case needs, such as owners on folders or a second
 * route to a file, that case is skipped rather than failed.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <regex>
#include <thread>

#include "file_support.h"
#include "ui/io/text.h"

#include "features/installer/data/install_lock.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "features/installer/presentation/unattended/unattended_install.h"
#include "scripted_install_service.h"
#include "test_support.h"
#include "ui/async/event_loop.h"
#include "ui/text/utf8.h"

namespace {

using kavro::InstallLock;
using kavro::UnattendedCommand;

// Each expected command lists just the fields that differ from the defaults. As the whole object
// is compared, an option that set some other field by mistake would fail as well.
TEST(UnattendedArguments, AcceptedCommandLines) {
    struct Case {
        // Shown through SCOPED_TRACE, so a failure in the shared loop below tells which row it
        // came from.
        const char* name;
        std::vector<std::string> arguments;
        // For the help rows this is a command with nothing but help set: a bad argument such as
        // --bogus, given before /?, must not turn the request for help into an error.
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
        {"over a newer version", {"/quiet", "--pbx-domain", "a.b", "--auth-key-file", "k", "--Allow-Downgrade"},
         {.pbxDomain = "a.b", .authKeyFile = "k", .allowDowngrade = true}},
        {"the mark in any case", {"--HANDED-OVER", "/quiet", "--pbx-domain", "a.b", "--auth-key-file", "k"},
         {.pbxDomain = "a.b", .authKeyFile = "k"}},
        {"help wins over anything else", {"/quiet", "--bogus", "/?"}, {.help = true}},
        {"help alone", {"--Help"}, {.help = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = kavro::parseUnattendedArguments(c.arguments);
        // ASSERT rather than EXPECT, because the next line dereferences the result, which holds no
        // command when parsing failed.
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        EXPECT_EQ(*parsed, c.expected);
    }
}

// The wording is part of the contract and is compared in full. Messages give an option in its own
// lower-case spelling, so a second --PBX-domain is reported as --pbx-domain, while an unknown
// argument is echoed as typed. An empty value counts as no value.
TEST(UnattendedArguments, RejectedCommandLinesSayWhy) {
    struct Case {
        std::vector<std::string> arguments;
        // Also printed when a line is accepted against expectation, which identifies the row
        // without a separate name.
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
        {{"-quiet", "--pbx-domain", "a.b", "--auth-key-file", "k"}, "Unknown argument: -quiet"},
        {{"--allow-downgrade", "--pbx-domain", "a.b", "--auth-key-file", "k"}, "The option /quiet is missing."},
        // The removal's own lines are answered before they reach this parser;
        // anything of theirs mixed into an installation is not an option here.
        {{"/quiet", "--pbx-domain", "a.b", "--auth-key-file", "k", "--remove-logs"}, "Unknown argument: --remove-logs"},
        {{"/quiet", "--pbx-domain", "a.b", "--Auth-Key", "secret-key"},
         "The auth key is not accepted on the command line. Put it in a file and use --auth-key-file."},
    };
    for (const auto& c : cases) {
        auto parsed = kavro::parseUnattendedArguments(c.arguments);
        ASSERT_FALSE(parsed.has_value()) << c.message;
        // One message is expected for each line, even where the line could be faulted twice: the
        // row with --Auth-Key also lacks --auth-key-file, and the advice about the key is what
        // must come out.
        EXPECT_EQ(parsed.error(), c.message);
        // The message never repeats a value after --auth-key.
        EXPECT_EQ(parsed.error().find("secret-key"), std::string::npos);
    }
}

// Trimming touches the two ends of the first line and nothing else. The blank inside "kv-1234
// 5678" stays, so that such a key is not silently changed into another one. When the text starts
// with a line break the first line is empty and the result is empty; the key on the second line is
// not searched for. The escaped bytes around the key in two of the rows are dropped like ordinary
// blanks.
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

// What a refused key file or log says: the file, then the reason in plain
// words, never the engine's "FileSystemError: …" form.
TEST(UnattendedKey, FileErrorsNameTheFileAndAPlainReason) {
    // The folder is missing here, not just the file, and the message must still say that the file
    // does not exist.
    auto missing = kavro::readAuthKey("C:\\kavro-no-such-folder\\key.txt");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "Cannot read the auth key file C:\\kavro-no-such-folder\\key.txt: it does not exist.");

    // GetTempPathW ends its result with a backslash. It is removed so that the path names the
    // folder itself and matches the text expected in the message.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::string folder = ui::fromWide(temp);
    if (folder.ends_with("\\")) folder.pop_back();
    auto notAFile = kavro::readAuthKey(folder);
    ASSERT_FALSE(notAFile.has_value());
    EXPECT_EQ(notAFile.error(), "Cannot read the auth key file " + folder + ": it is a folder, not a file.");
}

TEST(UnattendedKey, PlainReasonsForEachKindOfFileError) {
    using Kind = ui::FileError::Kind;
    using Os = ui::FileError::OsError;
    using Check = ui::FileError::Check;
    // The reason is found in one of three ways. Common kinds, and errors that carry a Check value,
    // have fixed sentences. Another error with a system text uses that text, and one without it
    // uses its own message. Both of these are fitted into a sentence: "The device is not ready."
    // becomes "the device is not ready", with a small first letter and no full stop.
    struct Case {
        ui::FileError error;
        const char* reason;
    } cases[] = {
        {{Kind::notFound, "Cannot open file", "k", Os{"The system cannot find the path specified.", 3}},
         "it does not exist"},
        {{Kind::accessDenied, "Cannot open file", "k", Os{"Access denied.", 5}}, "access is denied"},
        {{Kind::sharingViolation, "Cannot open file", "k", Os{"Sharing violation.", 32}}, "another program has it open"},
        {{Kind::reparsePoint, "The path is a junction or symbolic link, which is not followed", "k", std::nullopt,
          Check::isLink},
         "it is a junction or symbolic link, which Setup does not follow"},
        {{Kind::reparsePoint, "The path leads to C:\\x instead; a junction or link on the way is not followed", "k"},
         "the path leads to C:\\x instead; a junction or link on the way is not followed"},
        {{Kind::other, "Expected a file, but the path names a folder", "k", std::nullopt, Check::notAFile},
         "it is a folder, not a file"},
        {{Kind::other, "Expected a folder, but the path names a file", "k", std::nullopt, Check::notAFolder},
         "it is a file, not a folder"},
        {{Kind::other, "The file has 2 names (hard links); a file that can be reached through another path is not used",
          "k"},
         "the file has 2 names (hard links); a file that can be reached through another path is not used"},
        {{Kind::other, "Cannot read file", "k", Os{"The device is not ready.", 21}}, "the device is not ready"},
    };
    // The error's full text is printed on failure, since several rows share the same kind and
    // differ only in message or check.
    for (const auto& c : cases) EXPECT_EQ(kavro::plainFileReason(c.error), c.reason) << c.error.text();
}

// Each refused value names its field once, whether or not the wizard's
// message already does.
TEST(UnattendedValues, EachProblemNamesItsFieldOnce) {
    // "Enter a valid domain" does not say which field it means, so "PBX domain: " is put before
    // it. "Auth key looks too short" already does and stays as it is. With both values empty there
    // are two problems, the domain's first, and valid values give an empty list.
    struct Case {
        const char* domain;
        const char* key;
        std::vector<std::string> problems;
    } cases[] = {
        {"acme.pbx.kavro.example", "kv-12345678", {}},
        {"acme.pbx.kavro.example", "abc", {"Auth key looks too short \u2014 paste the full key"}},
        {"acme", "kv-12345678", {"PBX domain: Enter a valid domain, e.g. acme.pbx.kavro.example"}},
        {"", "", {"PBX Domain is required", "Tunnel Auth Key is required"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kavro::unattendedValueProblems(kavro::InstallConfig::fromInput(c.domain, c.key)), c.problems)
            << c.domain << " / " << c.key;
    }
}

// A folder of its own under the temporary folder, removed with its files.
struct ScratchFolder {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folders. No separator is added after the temporary path because it already ends with
    // one.
    ScratchFolder() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path = ui::fromWide(temp) + "kavro-unattended-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryW(ui::toWide(path).c_str(), nullptr);
    }
    // Files go first, since RemoveDirectoryW removes only an empty folder. A file that the tested
    // code has already deleted makes DeleteFileW fail, which does no harm here.
    ~ScratchFolder() {
        for (const auto& name : made) DeleteFileW(ui::toWide(name).c_str());
        RemoveDirectoryW(ui::toWide(path).c_str());
    }
    // Writes the bytes as given, notes the file for removal and returns its full path, which lets
    // a test table create its files while it is being initialised.
    std::string file(const std::string& name, const std::string& bytes) {
        std::string full = path + "\\" + name;
        kavro_test::writeFileBytes(full, bytes);
        made.push_back(full);
        return full;
    }
    // Gives an existing file a second name. The target must be on the same volume, as hard links
    // cannot cross volumes. The result is checked with EXPECT because the ASSERT macros cannot be
    // used in a function that returns a value.
    std::string hardLink(const std::string& name, const std::string& target) {
        std::string full = path + "\\" + name;
        EXPECT_TRUE(CreateHardLinkW(ui::toWide(full).c_str(), ui::toWide(target).c_str(), nullptr));
        made.push_back(full);
        return full;
    }
    std::string path;
    // Full paths to delete at the end. A test that lets the tested code create a file in this
    // folder must add that path itself, or the folder is not empty and stays behind.
    std::vector<std::string> made;
};

// Under Wine, drive Z: is a second route to every file of drive C:, as a
// junction on the way would be on Windows. Empty elsewhere.
std::string otherRouteTo(const std::string& path) {
    using UnixName = char* (*)(const wchar_t*);
    // Wine's kernel32 exports this function and Windows does not have it, so a null pointer is the
    // sign that there is no drive Z: to try.
    auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return {};
    // Wine allocates the returned string on the process heap and leaves it to the caller, hence
    // the HeapFree once it has been copied.
    char* unix = unixName(ui::toWide(path).c_str());
    if (!unix) return {};
    std::string viaZ = std::string("Z:") + unix;
    HeapFree(GetProcessHeap(), 0, unix);
    for (char& c : viaZ)
        if (c == '/') c = '\\';
    // Drive Z: may be mapped elsewhere or not at all, so the route is returned only if something
    // can be found through it. Callers take an empty string as "skip this case".
    return GetFileAttributesW(ui::toWide(viaZ).c_str()) == INVALID_FILE_ATTRIBUTES ? std::string() : viaZ;
}

// True for folders as well as files. Whatever keeps the attributes from being read counts as "does
// not exist".
bool exists(const std::string& path) { return GetFileAttributesW(ui::toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// Run as an administrator, the key file's path must not lead Setup to read
// or delete another file: a second name (hard link) or another route to the
// file is refused, and nothing is deleted then.
TEST(UnattendedFiles, KeyFileIsReadAndDeletedOnlyThroughACheckedHandle) {
    ScratchFolder folder;
    // The text is recognisable on purpose: the check further down looks for "kv-victim" in the
    // error to make sure that a refusal does not quote the file it refused to read.
    const std::string victim = folder.file("victim.txt", "kv-victim-12345\r\nrest\r\n");
    struct Case {
        const char* name;
        std::string path;
        // Both refused rows ask for deletion, as that is where following the wrong path would do
        // the most damage.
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
        // An empty path comes from otherRouteTo, which found no second route on this system.
        if (c.path.empty()) {
            std::printf("(skipped: no second route to a file can be made here)\n");
            continue;
        }
        std::optional<std::string> deleteProblem;
        auto key = kavro::readAuthKey(c.path, c.remove, &deleteProblem);
        // Holds for all rows: where deletion was asked for and the key was read it must succeed,
        // and a refused file is not a deletion that went wrong but one that was not attempted.
        EXPECT_EQ(deleteProblem, std::nullopt);
        if (!c.refusal) {
            ASSERT_TRUE(key.has_value()) << key.error();
            EXPECT_EQ(*key, "kv-12345678");
            // The file must be gone exactly when its removal was requested.
            EXPECT_EQ(exists(c.path), !c.remove);
        } else {
            ASSERT_FALSE(key.has_value()) << *key;
            EXPECT_NE(key.error().find(c.refusal), std::string::npos) << key.error();
            EXPECT_EQ(key.error().find("kv-victim"), std::string::npos);
            // The linked name and the file behind it are checked separately, since deleting one
            // name of a hard-linked file leaves the other in place.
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
    // The tested code creates this file, not the helper, so it has to be entered here for the
    // clean-up.
    folder.made.push_back(fresh);
    {
        // One log exists beforehand and one does not. The inner scope ends the life of both log
        // objects before the files are read back.
        auto log = kavro::openUnattendedLog(existing);
        ASSERT_TRUE(log.has_value()) << log.error();
        ASSERT_TRUE(log->write(ui::bytesOf("next\r\n")));
        auto created = kavro::openUnattendedLog(fresh);
        ASSERT_TRUE(created.has_value()) << created.error();
        ASSERT_TRUE(created->write(ui::bytesOf("first\r\n")));
    }
    // The earlier line is still in front, which shows that the file was opened for appending and
    // not emptied.
    EXPECT_EQ(kavro_test::readFileBytes(existing), "earlier\r\nnext\r\n");
    EXPECT_EQ(kavro_test::readFileBytes(fresh), "first\r\n");

    struct Case {
        const char* name;
        std::string path;
        // Part of the expected message. For the install folder the rows vary the spelling (case,
        // slashes, a detour through "..", the folder itself), because a plain comparison of the
        // typed text would let most of them pass.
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
        // Noted before the call, because some of these paths may or may not exist on the machine.
        // What matters is that a refused open changes nothing: an absent file is not created and a
        // present one is not removed.
        const bool existed = exists(c.path);
        auto log = kavro::openUnattendedLog(c.path);
        ASSERT_FALSE(log.has_value());
        EXPECT_NE(log.error().find(c.refusal), std::string::npos) << log.error();
        EXPECT_EQ(exists(c.path), existed) << "created or removed by a refused open";
    }
    // Its second name was refused above, so not a byte may have been added to the contents.
    EXPECT_EQ(kavro_test::readFileBytes(victim), "victim\r\n");
    // A folder beside the install folder whose name merely starts the same.
    const std::string beside = "C:\\KavroProxy.logs\\setup.log";
    EXPECT_FALSE(kavro::openUnattendedLog(beside).error().find("inside") != std::string::npos);
}

// The short (8.3) name of the install folder leads inside it as well: only
// the final path of the opened handle shows it.
TEST(UnattendedFiles, LogReachedThroughTheInstallFoldersShortNameIsRefused) {
    // Remembers whether the folder is this test's own. An install folder that was there before is
    // used as it is and not removed at the end.
    const bool made = CreateDirectoryW(L"C:\\KavroProxy", nullptr) != FALSE;
    wchar_t shortName[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(L"C:\\KavroProxy", shortName, MAX_PATH);
    const std::wstring folder(shortName, length);
    // A length of zero means the call failed. Without a separate short name the call returns the
    // long name again, which would test nothing beyond the ordinary path check, so the test is
    // skipped.
    if (length == 0 || _wcsicmp(folder.c_str(), L"C:\\KavroProxy") == 0) {
        if (made) RemoveDirectoryW(L"C:\\KavroProxy");
        GTEST_SKIP() << "the install folder has no short name of its own here";
    }
    const std::string path = ui::fromWide(folder) + "\\kavro-short-name-test.log";
    auto log = kavro::openUnattendedLog(path);
    // The result is recorded and the clean-up done before the assertions, because a failing ASSERT
    // leaves the function at once and would leave the file and the folder on the machine.
    const bool left = exists("C:\\KavroProxy\\kavro-short-name-test.log");
    DeleteFileW(L"C:\\KavroProxy\\kavro-short-name-test.log");
    if (made) RemoveDirectoryW(L"C:\\KavroProxy");
    ASSERT_FALSE(log.has_value()) << path;
    EXPECT_NE(log.error().find("lies inside the install folder"), std::string::npos) << log.error();
    EXPECT_FALSE(left) << "the refused log was left behind";
}

// Holds the install lock on a thread of its own for as long as the object lives. A Windows mutex
// belongs to a thread and can be taken again by its owner, so a second acquire on the test's own
// thread would not show a conflict.
struct OtherThreadLock {
    OtherThreadLock() {
        thread = std::thread([this] {
            // The lock lives on this thread's stack, so it is acquired and given up by the same
            // thread, as a mutex requires.
            InstallLock lock;
            result = lock.acquire();
            SetEvent(taken);
            WaitForSingleObject(release, INFINITE);
        });
        // The constructor returns only after the attempt has been made, so a test can read the
        // result without a race.
        WaitForSingleObject(taken, INFINITE);
    }
    // The order matters: the thread is told to finish, then joined, and only then are the events
    // closed, as the thread may be waiting on one of them until the join returns.
    ~OtherThreadLock() {
        SetEvent(release);
        thread.join();
        CloseHandle(taken);
        CloseHandle(release);
    }
    // Both events are manual-reset and start unsignalled. As member initialisers they exist before
    // the constructor body starts the thread that uses them.
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    InstallLock::Result result = InstallLock::Result::failed;
    std::thread thread;
};

TEST(InstallLockTest, HeldElsewhereRefusesAndIsFreeAgainAfterwards) {
    {
        // The inner scope ends the other thread, and with it the lock, before the second half of
        // the test tries again.
        OtherThreadLock other;
        ASSERT_EQ(other.result, InstallLock::Result::acquired);
        InstallLock second;
        EXPECT_EQ(second.acquire(), InstallLock::Result::heldByOther);
        EXPECT_FALSE(second.held());
    }
    // Shows that the earlier refusal was temporary and that release clears the held state without
    // waiting for the destructor.
    InstallLock again;
    EXPECT_EQ(again.acquire(), InstallLock::Result::acquired);
    again.release();
    EXPECT_FALSE(again.held());
}

TEST(InstallLockTest, AbandonedLockCountsAsFree) {
    // Allocated on the heap so that the object outlives the thread. As a local variable in the
    // thread it would release the mutex on the way out, and nothing would be abandoned.
    InstallLock* leaked = new InstallLock;
    std::thread([leaked] {
        ASSERT_EQ(leaked->acquire(), InstallLock::Result::acquired);
        // The thread ends owning the mutex: it is abandoned. The handle stays
        // open so that the mutex itself lives on.
    }).join();
    InstallLock lock;
    // Windows reports such a wait as WAIT_ABANDONED but still makes the caller the owner, so it
    // has to count as a successful acquire. Otherwise a copy of Setup that crashed could block
    // later ones.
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
    // The owner and the list returned here point into the descriptor, so the descriptor is the one
    // block to free.
    ASSERT_EQ(GetSecurityInfo(lock.native(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    LPWSTR text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr));
    // Copied so that both system buffers can be freed before the skip and the check below, either
    // of which may leave the test.
    std::wstring sddl(text);
    LocalFree(text);
    LocalFree(descriptor);
    if (sddl.find(L"D:") == std::wstring::npos || sddl.ends_with(L"D:"))
        GTEST_SKIP() << "this system keeps no access list on kernel objects";
    // Read from the left: the owner is the Administrators group, the list is protected against
    // inheritance, and two entries allow full access to SYSTEM and to Administrators. Comparing
    // the whole string also catches an additional entry.
    EXPECT_EQ(sddl, L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)");
}

// The decision on an existing global mutex: only an owner that a standard
// user cannot set makes it Setup's.
TEST(InstallLockTest, OnlyAdministratorsOrTheSystemAsOwnerAreTrusted) {
    // The owner is judged by exact identity. Even an account that is itself an administrator, the
    // last row, does not pass, as only the group and SYSTEM count.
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
        // The converted SID is allocated by the system and freed with LocalFree in each round.
        ASSERT_TRUE(ConvertStringSidToSidW(c.sid, &sid));
        EXPECT_EQ(InstallLock::trustedOwner(sid), c.trusted) << std::string(c.sid, c.sid + wcslen(c.sid));
        LocalFree(sid);
    }
    // A missing owner must be refused as well, not treated as an absence of objections.
    EXPECT_FALSE(InstallLock::trustedOwner(nullptr));
}

// Creates an object under the lock's global name with the given owner and access list. The mutex
// is created without an owning thread, so a refusal to take the lock cannot come from somebody
// holding it. Null means that the description was not valid or the object could not be created;
// the caller closes the handle.
HANDLE createSquatter(bool event, const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    // Events and mutexes share one set of names in Windows, so an event of this name is enough to
    // keep a mutex of the same name from being created.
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
    // The squatter must be owned by a plain user account, as an owner that the lock trusts would
    // make the object look like Setup's own.
    const std::wstring user = kavro_test::currentUserSidText();
    ASSERT_FALSE(user.empty());
    struct Case {
        const char* name;
        bool event;
        // The first and last lists allow everyone everything, while "D:P" with no entries is an
        // empty list that allows nobody anything. Opening the object thus succeeds in one case and
        // is denied in another, and the result must not depend on it.
        std::wstring sddl;
    } cases[] = {
        {"a mutex that everybody may open", false, L"O:" + user + L"D:(A;;GA;;;WD)"},
        {"a mutex that nobody may open", false, L"O:" + user + L"D:P"},
        {"an event", true, L"O:" + user + L"D:(A;;GA;;;WD)"},
    };
    // Decides what is expected of every row: with private namespaces the lock is acquired in spite
    // of the squatter, without them the answer is blocked, which is distinct from heldByOther.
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
        // Called in both cases, also after a blocked attempt, where there is nothing to give up.
        lock.release();
        // The name disappears with the last handle to the object. It must be free again before the
        // next row, which insists on creating it new.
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
    // TOKEN_DUPLICATE is what CreateRestrictedToken needs. The process's own token is not altered;
    // a reduced copy is made from it.
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY, &own));
    alignas(SID) unsigned char sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof(sid);
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &sidSize));
    SID_AND_ATTRIBUTES disabled{sid, 0};
    HANDLE restricted = nullptr, examined = nullptr;
    // One group is disabled, no privileges are removed and no restricting groups are added, so the
    // Administrators group is the one difference from the process's own token.
    ASSERT_TRUE(CreateRestrictedToken(own, 0, 1, &disabled, 0, nullptr, 0, nullptr, &restricted));
    // DuplicateToken produces an impersonation token, whereas the restricted one is a primary
    // token like its source.
    ASSERT_TRUE(DuplicateToken(restricted, SecurityIdentification, &examined));
    const bool mayHold = InstallLock::tokenMayHold(examined);
    // Whether the system really made the group deny-only in that token.
    alignas(TOKEN_GROUPS) unsigned char groups[8192];
    DWORD size = 0;
    bool denyOnly = false;
    // If the groups cannot be read, denyOnly stays false and the test is skipped: without proof
    // that the token was really reduced, the answer of tokenMayHold says nothing.
    if (GetTokenInformation(examined, TokenGroups, groups, sizeof(groups), &size)) {
        const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(groups);
        for (DWORD i = 0; i < list->GroupCount; ++i)
            if (EqualSid(list->Groups[i].Sid, sid))
                denyOnly = (list->Groups[i].Attributes & SE_GROUP_USE_FOR_DENY_ONLY) != 0;
    }
    // Closed before the skip, which returns from the test.
    CloseHandle(examined);
    CloseHandle(restricted);
    CloseHandle(own);
    if (!denyOnly) GTEST_SKIP() << "this system does not make the Administrators group deny-only in a restricted token";
    EXPECT_FALSE(mayHold);
}

TEST(InstallLockTest, MessagesNameTheReason) {
    using Result = InstallLock::Result;
    // The error code matters only for the failed result. The other two have fixed messages
    // whatever the code.
    EXPECT_EQ(kavro::installLockMessage(Result::heldByOther, 0), kavro::kInstallationRunningMessage);
    EXPECT_EQ(kavro::installLockMessage(Result::blocked, ERROR_ACCESS_DENIED), kavro::kInstallationBlockedMessage);
    // The system's own description stands in the middle and depends on the Windows language, so
    // only the start and the end are checked. ERROR_NOT_ENOUGH_MEMORY has the value 8, hence
    // "(error 8)". With code 0 there is no reason to add, and the message ends after its first
    // sentence.
    const std::string failed = kavro::installLockMessage(Result::failed, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(failed.starts_with("Could not mark the installation as running. ")) << failed;
    EXPECT_TRUE(failed.ends_with(" (error 8)")) << failed;
    EXPECT_EQ(kavro::installLockMessage(Result::failed, 0), "Could not mark the installation as running.");
}

// What a run without a window prints, from the real controller's states:
// every output line once, the controller's own status texts once each and
// in order, and no "Status:" copy of a tagged line, whether the lines come
// one per turn (a state each) or all at once (one state for all of them).
TEST(UnattendedProgress, EveryLineOnceAndTheControllersOwnStatusOnceEachInOrder) {
    using namespace std::chrono_literals;
    using kavro::InstallEvent;
    // This line occurs twice in two of the event lists and must be printed twice there. Progress
    // therefore cannot be found by dropping texts that were seen before.
    const InstallEvent tagged{kavro::InstallOutputLine{"[INFO] Registering the service"}};
    const InstallEvent plain{kavro::InstallOutputLine{"nssm: service installed"}};
    const InstallEvent ok{kavro::InstallOutputLine{"[OK]   Service KavroProxy is running"}};
    const InstallEvent failLine{kavro::InstallOutputLine{"[FAIL] Port 5060 is already in use"}};
    const std::string copying = "Status: Copying files\u2026";
    const std::string configuring = "Status: Configuring Kavro Proxy and starting the service\u2026";
    struct Case {
        const char* name;
        std::vector<InstallEvent> events;
        // True delivers each event in a turn of its own, false delivers them together. The first
        // two rows differ in nothing else and must print the same.
        bool oneEventPerTurn;
        // When set, copying the files fails. The configuring status is then absent from the
        // expected output, because the script is not reached.
        std::optional<ui::FileError> stagingError;
        std::vector<std::string> printed;
    } cases[] = {
        {"one state per line",
         {tagged, plain, ok, tagged, kavro::InstallFinished{0}},
         true,
         std::nullopt,
         {copying, configuring, "[INFO] Registering the service", "nssm: service installed",
          "[OK]   Service KavroProxy is running", "[INFO] Registering the service", "Status: Installation complete"}},
        {"all lines and the outcome in one turn",
         {tagged, plain, ok, tagged, kavro::InstallFinished{0}},
         false,
         std::nullopt,
         {copying, configuring, "[INFO] Registering the service", "nssm: service installed",
          "[OK]   Service KavroProxy is running", "[INFO] Registering the service", "Status: Installation complete"}},
        {"a failing script", {tagged, failLine, kavro::InstallFinished{1}}, false, std::nullopt,
         {copying, configuring, "[INFO] Registering the service", "[FAIL] Port 5060 is already in use",
          "Status: Installation failed"}},
        {"staging fails", {}, false, ui::FileError{.message = "Staged file is empty", .path = "C:\\KavroProxy\\nssm.exe"},
         {copying, "Status: Installation failed"}},
    };
    ui::ManualClock clock;
    // The event loop is shared by the whole process, so from here on it runs on this test's clock
    // until the reset at the end.
    ui::EventLoop::instance().setClock(&clock);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto service = std::make_shared<kavro::testing::ScriptedInstallService>();
        service->events = c.events;
        service->oneEventPerTurn = c.oneEventPerTurn;
        service->stagingError = c.stagingError;
        // Everything but the install service is the real thing: the controller behind
        // installerProvider runs as in the program and receives the scripted events.
        ui::ProviderContainer container{{kavro::installServiceProvider.overrideWithValue(service)}};
        std::vector<std::string> printed;
        // The lines are worked out from the difference between two successive states. The listener
        // must be in place before start, or the first change, which yields the copying status,
        // would be missed.
        auto subscription = container.listen(kavro::installerProvider, [&](const kavro::InstallState& previous,
                                                                           const kavro::InstallState& next) {
            for (std::string& line : kavro::unattendedProgressLines(previous, next)) printed.push_back(std::move(line));
        });
        ui::spawn(container.notifier(kavro::installerProvider).start({.pbxDomain = "a.b", .authKey = "kv-12345678"}));
        // Moves time on and then runs what has become due, so the test needs no real waiting. The
        // longest script has five events, so twenty turns leave room for the steps around them and
        // still end if the controller gets stuck.
        for (int turn = 0; turn < 20; ++turn) {
            clock.advance(1s);
            ui::EventLoop::instance().drainPosted();
        }
        // Compares the complete list, so a missing, repeated or misplaced line fails alike.
        EXPECT_EQ(printed, c.printed);
        container.dispose();
    }
    // The clock is a local variable and the loop outlives it, so the pointer has to be taken back
    // before the function returns. The loop above uses no ASSERT, which could skip this line.
    ui::EventLoop::instance().setClock(nullptr);
}

// The judge of the real runs, for every folder.
kavro::FolderTrustVerdict realJudge(const std::string&, const void* securityDescriptor) {
    return kavro::judgeInstallFolderSecurity(securityDescriptor);
}

// The owner and access list of a folder, read through a handle.
std::vector<std::uint8_t> folderSecurity(const std::string& folder) {
    // READ_CONTROL is enough to read the owner and the access list. FILE_FLAG_BACKUP_SEMANTICS is
    // required, as CreateFileW does not open a folder without it.
    HANDLE h = CreateFileW(ui::toWide(folder).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // An empty result stands for any failure here; callers check for it before they use the data
    // as a descriptor.
    if (h == INVALID_HANDLE_VALUE) return {};
    PSECURITY_DESCRIPTOR sd = nullptr;
    std::vector<std::uint8_t> bytes;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        nullptr, nullptr, &sd) == ERROR_SUCCESS) {
        // GetSecurityInfo returns the descriptor as one self-relative block, with offsets in place
        // of pointers. That is why it can be copied byte by byte and is still valid after the
        // original is freed.
        bytes.assign(static_cast<std::uint8_t*>(sd), static_cast<std::uint8_t*>(sd) + GetSecurityDescriptorLength(sd));
        LocalFree(sd);
    }
    CloseHandle(h);
    return bytes;
}

// A path without a backslash comes back whole, because npos + 1 wraps round to 0.
std::string fileName(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

TEST(UnattendedDefaultLog, MadeNewInFoldersSetupCreatesAndWrittenThroughItsHandle) {
    kavro_test::TempFolder root;
    // The temporary folder takes the place of the real base folder and starts out empty, so all
    // three levels below it have to be created by the call.
    auto log = kavro::_openDefaultUnattendedLogIn(root.path(), "setup", realJudge);
    ASSERT_TRUE(log.has_value()) << log.error();
    EXPECT_TRUE(log->created());
    const std::string folder = root / "Kavro\\Setup\\logs";
    EXPECT_EQ(log->path().substr(0, log->path().find_last_of('\\')), folder);
    // The name is the given prefix, eight digits starting with 20, a dash, six digits and the
    // extension. No further suffix is allowed, since the folder is new and the name cannot be
    // taken yet.
    EXPECT_TRUE(std::regex_match(fileName(log->path()), std::regex(R"(setup-20\d{6}-\d{6}\.log)")))
        << log->path();
    ASSERT_TRUE(log->write(ui::bytesOf("first\r\n")));
    ASSERT_TRUE(log->write(ui::bytesOf("second\r\n")));
    // Copied while the log is open, for use after close.
    const std::string path = log->path();
    log->close();
    EXPECT_EQ(kavro_test::readFileBytes(path), "first\r\nsecond\r\n");
}

// Where the file system keeps access lists (not under Wine), each folder
// Setup made carries the install folder's: only Administrators and SYSTEM
// may change it, and the next run trusts it.
TEST(UnattendedDefaultLog, FoldersSetupCreatesAreOnesItTrustsAgain) {
    kavro_test::TempFolder root;
    auto first = kavro::_openDefaultUnattendedLogIn(root.path(), "setup", realJudge);
    ASSERT_TRUE(first.has_value()) << first.error();
    first->close();
    // Each level is examined, not just the last: whoever controls an upper folder could exchange
    // everything below it.
    for (const char* level : {"Kavro", "Kavro\\Setup", "Kavro\\Setup\\logs"}) {
        const auto security = folderSecurity(root / level);
        ASSERT_FALSE(security.empty()) << level;
        const auto verdict = kavro::judgeInstallFolderSecurity(security.data());
        // An owner of the form S-1-5-21-… is a user account instead of the Administrators group.
        // Where the file system cannot store another owner the verdict is bound to be negative, so
        // the test is skipped; any other negative verdict is a failure.
        if (!verdict.trusted && verdict.reason.find("owned by S-1-5-21-") != std::string::npos)
            GTEST_SKIP() << "this file system keeps no owners (Wine reports the user as the owner of every folder): "
                         << verdict.reason;
        EXPECT_TRUE(verdict.trusted) << level << ": " << verdict.reason;
    }
    // This time the folders exist and go through the real judge. The changed prefix shows that the
    // name follows the caller's word and that both kinds of run share one folder.
    auto second = kavro::_openDefaultUnattendedLogIn(root.path(), "uninstall", realJudge);
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_TRUE(fileName(second->path()).starts_with("uninstall-")) << second->path();
}

// Folders that pass the judge are used as they are, and two runs in the
// same second never share a file.
TEST(UnattendedDefaultLog, AnExistingTrustedChainIsUsedAndNoNameIsUsedTwice) {
    kavro_test::TempFolder root;
    // Records the folders in the order in which they are judged, which the test expects to be from
    // the outermost inwards.
    std::vector<std::string> judged;
    const auto trustAll = [&](const std::string& folder, const void*) {
        judged.push_back(folder);
        return kavro::FolderTrustVerdict{true, {}};
    };
    // Keeps every log open until the test ends, as if the runs overlapped, so a later run cannot
    // depend on an earlier one having closed its file.
    std::vector<ui::CheckedHandle> logs;
    std::vector<std::string> names;
    // Three runs in quick succession will normally fall into the same second, where the time alone
    // would give them the same name.
    for (int run = 0; run < 3; ++run) {
        auto log = kavro::_openDefaultUnattendedLogIn(root.path(), "setup", trustAll);
        ASSERT_TRUE(log.has_value()) << log.error();
        // Each run must have made a new file; opening an existing one would mix two runs in one
        // log.
        EXPECT_TRUE(log->created());
        for (const auto& earlier : names) EXPECT_NE(log->path(), earlier);
        names.push_back(log->path());
        logs.push_back(std::move(*log));
    }
    // Only existing folders are judged: none on the first run, all three
    // on each of the two others.
    EXPECT_EQ(judged, (std::vector<std::string>{root / "Kavro", root / "Kavro\\Setup", root / "Kavro\\Setup\\logs",
                                                root / "Kavro", root / "Kavro\\Setup", root / "Kavro\\Setup\\logs"}));
}

// A standard user may have made any of the folders first, owning it and
// letting everyone write to it. Such a folder is refused with the reason
// and nothing is written into it; the run goes on without a log. The folders
// above it count as trusted here (Wine cannot give a folder another owner);
// the planted one is judged on its real owner and access list.
TEST(UnattendedDefaultLog, AFolderPlantedByAUserIsRefusedAndNothingIsWrittenInIt) {
    // The owner is the current user, and the protected list gives everyone full access, passed on
    // to files and subfolders. Both are what an unprivileged user could have set up in advance.
    const std::wstring sddl = L"O:" + kavro_test::currentUserSidText() + L"D:P(A;OICI;FA;;;WD)";
    for (const char* level : {"Kavro", "Kavro\\Setup", "Kavro\\Setup\\logs"}) {
        SCOPED_TRACE(level);
        kavro_test::TempFolder root;
        const std::string planted = root / level;
        // Creates the folders above the planted one, stopping at each backslash after the root.
        // For "Kavro\Setup\logs" that makes "Kavro" and "Kavro\Setup"; for "Kavro" there is
        // nothing to make. The planted folder itself is left out, as it needs its own access list
        // from the start.
        for (std::size_t at = root.path().size() + 1; at < planted.size(); ++at)
            if (planted[at] == '\\') CreateDirectoryW(ui::toWide(planted.substr(0, at)).c_str(), nullptr);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                         nullptr));
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        ASSERT_TRUE(CreateDirectoryW(ui::toWide(planted).c_str(), &attributes));
        LocalFree(descriptor);

        const auto judge = [&](const std::string& folder, const void* securityDescriptor) {
            // Just the planted folder gets a real judgement. Otherwise an upper folder could be
            // refused first, and the test would not reach the level it is about.
            return folder == planted ? kavro::judgeInstallFolderSecurity(securityDescriptor)
                                     : kavro::FolderTrustVerdict{true, {}};
        };
        auto log = kavro::_openDefaultUnattendedLogIn(root.path(), "setup", judge);
        ASSERT_FALSE(log.has_value()) << log->path();
        // The message must name the planted folder itself, which proves that this level caused the
        // refusal. The comparison ends before the owner, as that differs from one machine to the
        // next.
        EXPECT_TRUE(log.error().starts_with("Setup writes no log: " + planted + " is not safe to write to (it is owned by"))
            << log.error();
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW(ui::toWide(planted + "\\*").c_str(), &data);
        int entries = 0;
        if (find != INVALID_HANDLE_VALUE) {
            // Counts the entries except those whose name starts with a dot, which leaves out "."
            // and "..". For an upper level this also detects a subfolder created below the planted
            // folder, not only a log file.
            do entries += data.cFileName[0] != L'.';
            while (FindNextFileW(find, &data));
            FindClose(find);
        }
        EXPECT_EQ(entries, 0) << "something was written into the planted folder";
    }
}

TEST(UnattendedDefaultLog, AFileInPlaceOfAFolderOrAnotherRouteIsRefused) {
    {
        kavro_test::TempFolder root;
        // A file occupies the name of the first folder. The error gives the reason in the same
        // plain words as for the key file and points to --log as the way to keep a log all the
        // same.
        kavro_test::writeFileBytes(root / "Kavro", "not a folder");
        auto log = kavro::_openDefaultUnattendedLogIn(root.path(), "setup", realJudge);
        ASSERT_FALSE(log.has_value());
        EXPECT_EQ(log.error(), "Setup writes no log: " + (root / "Kavro") +
                                   " cannot be used: it is a file, not a folder. Name a log file with --log to keep one.");
    }
    // Under Wine, drive Z: reaches the same folders as C: does, as a
    // junction on the way would on Windows.
    kavro_test::TempFolder real;
    // The folder is real and there is nothing wrong with it except that the path used to reach it
    // is not its final one.
    const std::string route = otherRouteTo(real.path());
    if (route.empty()) GTEST_SKIP() << "no second route to a folder can be made here";
    auto log = kavro::_openDefaultUnattendedLogIn(route, "setup", realJudge);
    ASSERT_FALSE(log.has_value()) << log->path();
    EXPECT_NE(log.error().find("leads to"), std::string::npos) << log.error();
    // Looks through the direct path. The second level must not exist, so the work stopped at the
    // first folder whose real location did not match the path asked for.
    EXPECT_FALSE(exists(real / "Kavro\\Setup")) << "went on below a folder that led elsewhere";
}

}  // namespace
