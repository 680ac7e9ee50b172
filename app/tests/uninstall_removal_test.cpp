#include <gtest/gtest.h>
#include <windows.h>

#include <tlhelp32.h>

#include <thread>

#include "features/installer/data/install_lock.h"
#include "features/uninstall/data/folder_removal.h"
#include "features/uninstall/presentation/unattended/unattended_uninstall.h"
#include "uninstall_test_support.h"

// The removal on the real C:\KavroProxy, registry and service control
// manager of the test prefix.

namespace kavro {
namespace {

using namespace uninstalltest;
using kavro_test::exists;

constexpr wchar_t kPendingKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingValue[] = L"PendingFileRenameOperations";

// Short limits: the stand-in stops at once, and a service that is not
// gone after a second is held by the test.
ServiceRemovalTimings quickTimings() {
    return {.stopLimit = std::chrono::seconds(20), .goneLimit = std::chrono::seconds(1),
            .poll = std::chrono::milliseconds(50)};
}

// Wine's CreateSymbolicLinkW answers TRUE and makes nothing: only a link
// that is there counts.
bool isLink(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool proxyRunning() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{.dwSize = sizeof(PROCESSENTRY32W)};
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        found = found || _wcsicmp(entry.szExeFile, L"sipproxy.exe") == 0;
    CloseHandle(snapshot);
    return found;
}

// The delete-at-restart list that Windows keeps, put back as it was.
class PendingRenames {
public:
    PendingRenames() { _saved = read(); }
    ~PendingRenames() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPendingKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
        if (_saved) {
            RegSetValueExW(key, kPendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(_saved->data()),
                           static_cast<DWORD>(_saved->size() * sizeof(wchar_t)));
        } else {
            RegDeleteValueW(key, kPendingValue);
        }
        RegCloseKey(key);
    }
    static std::optional<std::wstring> read() {
        wchar_t buffer[16384];
        DWORD size = sizeof buffer;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, kPendingKey, kPendingValue, RRF_RT_REG_MULTI_SZ, nullptr, buffer, &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        return std::wstring(buffer, size / sizeof(wchar_t));
    }
    // The paths to delete: every first string of a pair whose second is empty.
    static std::vector<std::string> deletions() {
        std::vector<std::string> paths;
        auto text = read();
        if (!text) return paths;
        std::vector<std::wstring> parts;
        for (std::size_t at = 0; at < text->size();) {
            const std::size_t end = text->find(L'\0', at);
            parts.push_back(text->substr(at, end - at));
            if (end == std::wstring::npos) break;
            at = end + 1;
        }
        for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
            if (parts[i + 1].empty() && !parts[i].empty()) paths.push_back(ui::fromWide(parts[i]));
        return paths;
    }

private:
    std::optional<std::wstring> _saved;
};

class Removal : public ::testing::Test {
protected:
    void SetUp() override { cleanMachine(); }
    void TearDown() override {
        cleanMachine();
        removeStaleQuarantines();
    }
    RemovalService service{quickTimings()};
};

TEST_F(Removal, RemovesTheRunningServiceTheFilesAndTheEntryAndKeepsTheLogs) {
    install();
    ASSERT_TRUE(proxyRunning());
    std::vector<RemovalStep> steps;
    const RemovalOutcome outcome = runRemoval(service, {}, [&](const RemovalStep& step) { steps.push_back(step); });
    EXPECT_EQ(outcome, (RemovalOutcome{RemovalResult::removed, std::nullopt, {}})) << outcome.message;
    EXPECT_EQ(fleetExitCode(outcome), 0);

    EXPECT_FALSE(serviceKnown());
    EXPECT_FALSE(proxyRunning());
    // Only the logs are left, with what they held.
    EXPECT_EQ(namesIn(kFolder), std::vector<std::string>{"logs"});
    EXPECT_EQ(kavro_test::readFileBytes(kFolder + "\\logs\\install.log"), "[OK] installed\r\n");
    EXPECT_FALSE(machineKeyExists(kUninstallEntryKey));
    EXPECT_FALSE(machineKeyExists(kDetectionKey));
    EXPECT_FALSE(machineKeyExists(L"SOFTWARE\\Kavro"));
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().text, "Checking what is installed…");
    for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_GT(steps[i].progress, steps[i - 1].progress);
}

// The configuration holds the key: it is gone before any other file is
// touched.
TEST_F(Removal, TheConfigurationGoesBeforeTheOtherFiles) {
    install();
    std::optional<bool> configWhenFilesBegin, scriptWhenFilesBegin;
    const RemovalOutcome outcome = runRemoval(service, {}, [&](const RemovalStep& step) {
        if (!step.text.starts_with("Removing the files")) return;
        configWhenFilesBegin = exists(kFolder + "\\config\\sipproxy.conf");
        scriptWhenFilesBegin = exists(kFolder + "\\run-elevated.ps1");
    });
    EXPECT_EQ(outcome.result, RemovalResult::removed) << outcome.message;
    EXPECT_EQ(configWhenFilesBegin, false);
    EXPECT_EQ(scriptWhenFilesBegin, true);
}

TEST_F(Removal, WithRemoveLogsTheWholeFolderGoes) {
    install();
    const RemovalOutcome outcome = runRemoval(service, {.removeLogs = true});
    EXPECT_EQ(outcome.result, RemovalResult::removed) << outcome.message;
    EXPECT_FALSE(exists(kFolder));
}

TEST_F(Removal, TheSecondRunInARowHasNothingToRemove) {
    install();
    ASSERT_EQ(runRemoval(service).result, RemovalResult::removed);
    const RemovalOutcome again = runRemoval(service);
    EXPECT_EQ(again.result, RemovalResult::nothingToRemove) << again.message;
    EXPECT_EQ(fleetExitCode(again), 0);
    // Nothing at all, not even the logs: the same.
    kavro_test::removeTree(kFolder);
    EXPECT_EQ(runRemoval(service, {.removeLogs = true}).result, RemovalResult::nothingToRemove);
}

TEST_F(Removal, AnotherVendorKeyKeepsTheVendorFolderOfTheRegistry) {
    install();
    HKEY other = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kavro\\Other", 0, nullptr, 0,
                              KEY_WOW64_64KEY | KEY_ALL_ACCESS, nullptr, &other, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(other);
    EXPECT_EQ(runRemoval(service).result, RemovalResult::removed);
    EXPECT_FALSE(machineKeyExists(kDetectionKey));
    EXPECT_TRUE(machineKeyExists(L"SOFTWARE\\Kavro\\Other"));
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kavro\\Other", KEY_WOW64_64KEY, 0);
}

TEST_F(Removal, AProxyStartedByHandFromTheFolderIsEnded) {
    stageInstalledFiles();
    registerProduct();
    STARTUPINFOW startup{.cb = sizeof(STARTUPINFOW)};
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"C:\\KavroProxy\\sipproxy.exe\" --config C:\\KavroProxy\\config\\sipproxy.conf";
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &process));
    CloseHandle(process.hThread);
    const RemovalOutcome outcome = runRemoval(service);
    EXPECT_EQ(outcome.result, RemovalResult::removed) << outcome.message;
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 5000), WAIT_OBJECT_0);
    CloseHandle(process.hProcess);
    EXPECT_FALSE(exists(kFolder + "\\sipproxy.exe"));
}

// A program that keeps the service open (the Services console does) keeps
// it in the service control manager until it lets go.
TEST_F(Removal, AServiceHeldOpenElsewhereEndsInRestartNeeded) {
    install();
    ServiceManager manager;
    SC_HANDLE held = OpenServiceW(manager.get(), L"KavroProxy", SERVICE_QUERY_STATUS);
    ASSERT_NE(held, nullptr);
    const RemovalOutcome outcome = runRemoval(service);
    const bool lingered = serviceKnown();
    CloseServiceHandle(held);
    if (!lingered && outcome.result == RemovalResult::removed)
        GTEST_SKIP() << "this service control manager deletes a service while another handle to it is open";
    EXPECT_EQ(outcome.result, RemovalResult::restartNeeded);
    EXPECT_EQ(fleetExitCode(outcome), 3010);
    EXPECT_NE(outcome.message.find("marked for deletion"), std::string::npos) << outcome.message;
    // Everything else is gone, the entry included.
    EXPECT_EQ(namesIn(kFolder), std::vector<std::string>{"logs"});
    EXPECT_FALSE(machineKeyExists(kUninstallEntryKey));
    for (int i = 0; i < 50 && serviceKnown(); ++i) Sleep(100);
    EXPECT_FALSE(serviceKnown());
}

// A file another program keeps open, but lets others delete (a reader, an
// antivirus scan): moved out of the folder into the quarantine and deleted
// there when it is let go, or at the restart.
TEST_F(Removal, AFileHeldWithDeleteSharingIsMovedOutAndLeftToTheRestart) {
    install();
    PendingRenames pending;
    HANDLE holder = CreateFileW(L"C:\\KavroProxy\\run-elevated.ps1", GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const RemovalOutcome outcome = runRemoval(service);
    const auto scheduled = PendingRenames::deletions();
    CloseHandle(holder);

    EXPECT_EQ(outcome.result, RemovalResult::restartNeeded) << outcome.message;
    EXPECT_NE(outcome.message.find("C:\\KavroProxy\\run-elevated.ps1"), std::string::npos) << outcome.message;
    EXPECT_EQ(namesIn(kFolder), std::vector<std::string>{"logs"});
    EXPECT_FALSE(machineKeyExists(kUninstallEntryKey));
    // The file, and after it its folder, at their place in the quarantine,
    // which only administrators can change.
    ASSERT_EQ(scheduled.size(), 2u);
    const std::string quarantine = "\\??\\" + Quarantine::root() + "\\" + Quarantine::prefix;
    EXPECT_TRUE(scheduled[0].starts_with(quarantine) && scheduled[0].ends_with("-run-elevated.ps1")) << scheduled[0];
    EXPECT_TRUE(scheduled[1].starts_with(quarantine)) << scheduled[1];
    EXPECT_TRUE(scheduled[0].starts_with(scheduled[1] + "\\")) << scheduled[0];
}

// A file held without delete sharing can be neither deleted nor moved: the
// removal fails and says which file, the key is gone all the same, and the
// entry stays for the next attempt.
TEST_F(Removal, AFileHeldWithoutDeleteSharingFailsTheRemovalAndKeepsTheEntry) {
    install();
    HANDLE holder = CreateFileW(L"C:\\KavroProxy\\nssm.exe", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const RemovalOutcome outcome = runRemoval(service);
    CloseHandle(holder);

    EXPECT_EQ(outcome.result, RemovalResult::failed);
    EXPECT_EQ(outcome.failure, RemovalFailure::files);
    EXPECT_EQ(fleetExitCode(outcome), 1603);
    EXPECT_NE(outcome.message.find("C:\\KavroProxy\\nssm.exe: another program has it open"), std::string::npos)
        << outcome.message;
    EXPECT_FALSE(exists(kFolder + "\\config\\sipproxy.conf"));
    EXPECT_FALSE(serviceKnown());
    EXPECT_TRUE(machineKeyExists(kUninstallEntryKey));
    EXPECT_TRUE(machineKeyExists(kDetectionKey));

    // Once it is let go, the next run finishes the work.
    const RemovalOutcome again = runRemoval(service);
    EXPECT_EQ(again.result, RemovalResult::removed) << again.message;
    EXPECT_FALSE(machineKeyExists(kUninstallEntryKey));
}

TEST_F(Removal, AnotherInstallationOrRemovalRunningIsBusy) {
    install();
    InstallLock::Result taken = InstallLock::Result::failed;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr), release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread other([&] {
        InstallLock lock;
        taken = lock.acquire();
        SetEvent(ready);
        WaitForSingleObject(release, INFINITE);
    });
    WaitForSingleObject(ready, INFINITE);
    const RemovalOutcome outcome = runRemoval(service);
    SetEvent(release);
    other.join();
    CloseHandle(ready);
    CloseHandle(release);
    ASSERT_EQ(taken, InstallLock::Result::acquired);

    EXPECT_EQ(outcome, RemovalOutcome::failedWith(RemovalFailure::busy, kRemovalBusyMessage));
    EXPECT_EQ(fleetExitCode(outcome), 1618);
    EXPECT_TRUE(serviceKnown());
    EXPECT_TRUE(exists(kFolder + "\\config\\sipproxy.conf"));
}

TEST_F(Removal, AnInstallFolderThatIsALinkIsRefusedUntouched) {
    kavro_test::writeFileBytes("C:\\kavro-link-target\\keep.txt", "keep");
    registerProduct();
    if (!CreateSymbolicLinkW(L"C:\\KavroProxy", L"C:\\kavro-link-target", SYMBOLIC_LINK_FLAG_DIRECTORY) ||
        !isLink(L"C:\\KavroProxy")) {
        kavro_test::removeTree("C:\\kavro-link-target");
        GTEST_SKIP() << "this system cannot make a symbolic link to a folder (Wine 8 cannot); the decision is "
                        "tested in FolderEntries.ReparsePointsAreLinks";
    }
    const RemovalOutcome outcome = runRemoval(service);
    RemoveDirectoryW(L"C:\\KavroProxy");
    EXPECT_EQ(outcome.failure, RemovalFailure::folderIsLink);
    EXPECT_TRUE(exists("C:\\kavro-link-target\\keep.txt"));
    EXPECT_TRUE(machineKeyExists(kUninstallEntryKey));
    kavro_test::removeTree("C:\\kavro-link-target");
}

TEST_F(Removal, ALinkInsideTheFolderIsRemovedAndWhatItPointsToStays) {
    install();
    kavro_test::writeFileBytes("C:\\kavro-link-target\\keep.txt", "keep");
    if (!CreateSymbolicLinkW(L"C:\\KavroProxy\\config\\elsewhere", L"C:\\kavro-link-target",
                             SYMBOLIC_LINK_FLAG_DIRECTORY) ||
        !isLink(L"C:\\KavroProxy\\config\\elsewhere")) {
        kavro_test::removeTree("C:\\kavro-link-target");
        GTEST_SKIP() << "this system cannot make a symbolic link to a folder (Wine 8 cannot); the decision is "
                        "tested in FolderEntries.ReparsePointsAreLinks";
    }
    const RemovalOutcome outcome = runRemoval(service);
    EXPECT_EQ(outcome.result, RemovalResult::removed) << outcome.message;
    EXPECT_TRUE(exists("C:\\kavro-link-target\\keep.txt"));
    kavro_test::removeTree("C:\\kavro-link-target");
}

TEST(FolderEntries, ReparsePointsAreLinks) {
    struct Case {
        DWORD attributes;
        EntryKind kind;
    } cases[] = {
        {FILE_ATTRIBUTE_NORMAL, EntryKind::file},
        {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, EntryKind::file},
        {FILE_ATTRIBUTE_DIRECTORY, EntryKind::folder},
        // A junction or a symbolic link to a folder: removed as itself.
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, EntryKind::link},
        // A symbolic link to a file, or any other reparse point.
        {FILE_ATTRIBUTE_REPARSE_POINT, EntryKind::link},
        {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE, EntryKind::link},
    };
    for (const auto& c : cases) EXPECT_EQ(entryKindOf(c.attributes), c.kind) << c.attributes;
}

TEST(RemovalExitCodes, EachOutcomeHasItsDeploymentCode) {
    struct Case {
        RemovalOutcome outcome;
        int code;
    } cases[] = {
        {{RemovalResult::removed, std::nullopt, {}}, 0},
        {{RemovalResult::nothingToRemove, std::nullopt, {}}, 0},
        {{RemovalResult::restartNeeded, std::nullopt, "later"}, 3010},
        {RemovalOutcome::failedWith(RemovalFailure::notAdmin, "x"), 740},
        {RemovalOutcome::failedWith(RemovalFailure::busy, "x"), 1618},
        {RemovalOutcome::failedWith(RemovalFailure::serviceWouldNotStop, "x"), 1603},
        {RemovalOutcome::failedWith(RemovalFailure::folderIsLink, "x"), 1603},
        {RemovalOutcome::failedWith(RemovalFailure::files, "x"), 1603},
        {RemovalOutcome::failedWith(RemovalFailure::registry, "x"), 1603},
        {RemovalOutcome::failedWith(RemovalFailure::internal, "x"), 1603},
    };
    for (const auto& c : cases) EXPECT_EQ(fleetExitCode(c.outcome), c.code) << c.outcome.message;
}

TEST(RemovalCommandLine, OptionsInAnyCaseAndEachRefusalWithItsReason) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<UnattendedRemovalCommand> command;
        std::string refusal;
    } cases[] = {
        {{"/uninstall", "/quiet"}, UnattendedRemovalCommand{}, ""},
        {{"/UNINSTALL", "--Quiet", "--REMOVE-LOGS", "--log", "C:\\A B.log"},
         UnattendedRemovalCommand{.removeLogs = true, .logFile = "C:\\A B.log"}, ""},
        {{"--HANDED-OVER", "/uninstall", "/quiet"}, UnattendedRemovalCommand{}, ""},
        {{"/uninstall", "/quiet", "--bogus", "/?"}, UnattendedRemovalCommand{.help = true}, ""},
        {{"/uninstall"}, std::nullopt, "The option /quiet is missing."},
        {{"/quiet"}, std::nullopt, "The option /uninstall is missing."},
        {{"/uninstall", "/quiet", "--log"}, std::nullopt, "The option --log needs a value."},
        {{"/uninstall", "/quiet", "--log", ""}, std::nullopt, "The option --log needs a value."},
        {{"/uninstall", "/quiet", "--log", "a", "--log", "b"}, std::nullopt, "The option --log is given more than once."},
        {{"/uninstall", "/quiet", "--pbx-domain", "a.b"}, std::nullopt, "Unknown argument: --pbx-domain"},
    };
    for (const auto& c : cases) {
        const auto parsed = parseUnattendedRemovalArguments(c.arguments);
        if (c.command) {
            ASSERT_TRUE(parsed.has_value()) << c.arguments.front() << ": " << parsed.error();
            EXPECT_EQ(*parsed, *c.command) << c.arguments.front();
        } else {
            ASSERT_FALSE(parsed.has_value()) << c.refusal;
            EXPECT_EQ(parsed.error(), c.refusal);
        }
    }
}

}  // namespace
}  // namespace kavro
