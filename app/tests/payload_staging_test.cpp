/*
 * Runs the installer's payload staging against real files and checks the folder protection it
 * applies. The staging tests share a fixture that lays out source files, replaces the system
 * programs and drives the service's task on a manual clock until it ends; each test first disturbs
 * one thing, such as a locked, empty, missing or linked file. The folder tests call the access
 * functions directly and compare owner and access list with fixed expectations. Those that need
 * real links or stored access lists probe for them first and skip where they are absent.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <chrono>
#include <string>
#include <vector>

#include "features/installer/data/install_folder.h"
#include "features/installer/data/install_service.h"
#include "install_test_support.h"
#include "ui/io/asset_store.h"

namespace kavro {
namespace {

using namespace installtest;
using namespace std::chrono_literals;

// A fixed path on the real drive, which the fixture deletes before and after each of its tests.
const std::string installFolder = "C:\\KavroProxy";
// The order matters to the tests: when the third file fails, the first two must be new and the
// fourth untouched.
const std::vector<std::string> payload = {"sipproxy.exe", "nssm.exe", "install-offline.ps1", "run-elevated.ps1"};

// The name is part of the content, so a file copied to the wrong destination is noticed.
std::string contentOf(const std::string& name) { return "payload " + name + " v2\r\n"; }

// Staging on the real C:\KavroProxy of the test prefix, from a payload
// folder beside the test program (<exe folder>\data\bundle\assets\payload,
// where the service looks), with stand-ins for powershell.exe and
// taskkill.exe that record how they were called. The manual clock moves
// 200 ms for every 100 ms of real time without progress, so delete retries
// and time limits pass quickly while the stand-ins run in real time.
class StagingTest : public ::testing::Test {
protected:
    // Clears what an aborted earlier run may have left behind, then writes the sources. The clock
    // is installed last, before any staging starts.
    void SetUp() override {
        removeTree(installFolder);
        removeTree(ui::executableFolder() + "\\data");
        for (const auto& name : payload) writeFileBytes(source(name), contentOf(name));
        ui::EventLoop::instance().setClock(&clock);
    }
    // The loop and the asset store were given addresses of objects that belong to this test. Both
    // are reset here so that the next test does not reach an object that no longer exists.
    void TearDown() override {
        ui::EventLoop::instance().setClock(nullptr);
        ui::AssetStore::setCurrent(nullptr);
        removeTree(installFolder);
        removeTree(ui::executableFolder() + "\\data");
    }

    // The asset folder macro is joined with its neighbours as adjacent string literals, so it has
    // to expand to a literal itself.
    static std::string source(const std::string& name) {
        return ui::executableFolder() + "\\data\\" KAVRO_ASSET_FOLDER "\\assets\\payload\\" + name;
    }
    static std::string destination(const std::string& name) { return installFolder + "\\" + name; }

    // Starts staging and turns the loop until the task ends, moving the manual clock by step
    // whenever nothing progresses. The time taken is left in elapsed, measured on that clock and
    // not in real time; a later call overwrites it. The service is ready for another call
    // afterwards, which some tests use.
    std::expected<void, ui::FileError> stage(ui::Duration step = 200ms) {
        auto task = service.stagePayload();
        const auto start = clock.now();
        EXPECT_TRUE(drive(clock, [&] { return task.done(); }, step)) << "staging did not end";
        elapsed = clock.now() - start;
        if (!task.done()) return std::unexpected(ui::FileError{.message = "did not end"});
        return task.result();
    }

    ui::ManualClock clock;
    ui::Duration elapsed{};
    TempFolder temp;
    SystemProgramDouble powershell{ui::SystemProgram::powershell};
    SystemProgramDouble taskkill{ui::SystemProgram::taskkill};
    std::string record = temp / "record.txt";
    ScopedEnv recording{"KAVRO_DOUBLE_RECORD", record};
    InstallService service;
};

TEST_F(StagingTest, FreshMachineGetsTheFolderTheStopCommandsAndAllFourFiles) {
    auto staged = stage();
    ASSERT_TRUE(staged) << staged.error().text();
    for (const auto& name : payload) EXPECT_EQ(readFileBytes(destination(name)), contentOf(name)) << name;

    // Both stop commands ran, in order, by their system paths (the stand-ins
    // are only there), with their exact arguments.
    auto starts = readRecord(record);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0], (std::vector<std::string>{"powershell", "-NoProfile", "-Command",
                                                   "Stop-Service -Name 'KavroProxy' -Force -ErrorAction "
                                                   "SilentlyContinue"}));
    EXPECT_EQ(starts[1], (std::vector<std::string>{"taskkill", "/F", "/IM", "sipproxy.exe"}));
}

TEST_F(StagingTest, SecondRunReplacesEveryExistingFile) {
    // The old content is longer than the new: for nssm.exe 36 bytes against 21. A copy that
    // overwrote without truncating would leave a tail and fail the comparison.
    for (const auto& name : payload) writeFileBytes(destination(name), "old " + name + " from an earlier version");
    auto staged = stage();
    ASSERT_TRUE(staged) << staged.error().text();
    for (const auto& name : payload) EXPECT_EQ(readFileBytes(destination(name)), contentOf(name)) << name;
}

TEST_F(StagingTest, LockedFileWithTheSameContentIsKeptAfterFiveAttempts) {
    // Same bytes as the source, which is what makes the lock tolerable in this test; the next test
    // has a file that differs.
    writeFileBytes(destination("sipproxy.exe"), contentOf("sipproxy.exe"));
    // Held the way a running program holds its image: readable, not deletable.
    HANDLE running = CreateFileW(w(destination("sipproxy.exe")).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(running, INVALID_HANDLE_VALUE);
    auto staged = stage();
    // Closed before any assertion can leave the test, since an open handle would also keep
    // TearDown from deleting the folder.
    CloseHandle(running);
    ASSERT_TRUE(staged) << staged.error().text();
    // The time is on the manual clock: 5 * 600 ms = 3 s, so giving up after fewer attempts would
    // fall short.
    EXPECT_GE(elapsed, 3s) << "five attempts, each followed by 600 ms";
    for (const auto& name : payload) EXPECT_EQ(readFileBytes(destination(name)), contentOf(name)) << name;
}

TEST_F(StagingTest, LockedFileThatDiffersFailsWithItsPathAndKeepsEarlierFiles) {
    // The third file in payload order is both locked and different, so staging has two files
    // behind it and one still to come.
    writeFileBytes(destination("install-offline.ps1"), "an older script");
    writeFileBytes(destination("run-elevated.ps1"), "untouched");
    HANDLE held = CreateFileW(w(destination("install-offline.ps1")).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto staged = stage();
    CloseHandle(held);
    ASSERT_FALSE(staged);
    // The whole text is compared: the error kind, the advice to the user and the path of the
    // destination, not of the source.
    EXPECT_EQ(staged.error().text(),
              "FileSystemError: Cannot replace install-offline.ps1 — it is locked by a running process. Run Setup as "
              "administrator, or stop the KavroProxy service (or reboot) and try again, path = "
              "'C:\\KavroProxy\\install-offline.ps1'");
    EXPECT_EQ(readFileBytes(destination("sipproxy.exe")), contentOf("sipproxy.exe"));
    EXPECT_EQ(readFileBytes(destination("nssm.exe")), contentOf("nssm.exe"));
    EXPECT_EQ(readFileBytes(destination("run-elevated.ps1")), "untouched") << "later files are not touched";
}

TEST_F(StagingTest, LockedFileWithoutASourceOnDiskCannotBeReplaced) {
    // Only the copy on disk goes away; the asset store below still offers the file, so the source
    // is not simply missing.
    DeleteFileW(w(source("nssm.exe")).c_str());
    ui::MemoryAssetStore assets;
    assets.put("assets/payload/nssm.exe", contentOf("nssm.exe"));
    ui::AssetStore::setCurrent(&assets);
    // The destination equals the stored asset byte for byte, and staging still fails. Keeping a
    // locked file therefore takes a source on disk to compare with.
    writeFileBytes(destination("nssm.exe"), contentOf("nssm.exe"));
    HANDLE held = CreateFileW(w(destination("nssm.exe")).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    auto staged = stage();
    CloseHandle(held);
    ASSERT_FALSE(staged);
    EXPECT_TRUE(staged.error().message.starts_with("Cannot replace nssm.exe — it is locked")) << staged.error().text();
    EXPECT_EQ(staged.error().path, destination("nssm.exe"));
}

TEST_F(StagingTest, EmptySourceFileIsCopiedAndThenRefused) {
    // The copy itself succeeds with zero bytes; the error names the destination because it is the
    // staged result that is found empty.
    writeFileBytes(source("nssm.exe"), "");
    auto staged = stage();
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().text(), "FileSystemError: Staged file is empty, path = 'C:\\KavroProxy\\nssm.exe'");
}

TEST_F(StagingTest, FilesMissingOnDiskComeFromTheAssetStoreOrFailNamingTheirKey) {
    // With the whole source folder gone, all four files have to come from the store, under keys
    // with forward slashes.
    removeTree(ui::executableFolder() + "\\data");
    ui::MemoryAssetStore assets;
    for (const auto& name : payload) assets.put("assets/payload/" + name, "from the store: " + name);
    ui::AssetStore::setCurrent(&assets);
    auto staged = stage();
    ASSERT_TRUE(staged) << staged.error().text();
    for (const auto& name : payload) EXPECT_EQ(readFileBytes(destination(name)), "from the store: " + name);

    // The first staging already succeeded in this folder, so this also shows that an earlier copy
    // does not make up for a missing asset.
    assets.remove("assets/payload/run-elevated.ps1");
    staged = stage();
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().kind, ui::FileError::Kind::notFound);
    EXPECT_NE(staged.error().message.find("'assets/payload/run-elevated.ps1'"), std::string::npos)
        << staged.error().text();

    // An empty asset fails the emptiness test; there is no size to compare.
    assets.put("assets/payload/run-elevated.ps1", "");
    staged = stage();
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().message, "Staged file is empty");
}

TEST_F(StagingTest, DestinationThatIsALinkIsRefusedAndWhatItPointsToIsLeftAlone) {
    const std::string target = temp / "system-file.dll";
    writeFileBytes(target, "must stay");
    // The link is created inside this folder, which SetUp removed, so it must exist before the
    // link can.
    CreateDirectoryW(w(installFolder).c_str(), nullptr);
    // Wine 8 reports success for CreateSymbolicLinkW without creating a link,
    // so this runs only where links really exist.
    if (!CreateSymbolicLinkW(w(destination("nssm.exe")).c_str(), w(target).c_str(), 0) ||
        GetFileAttributesW(w(destination("nssm.exe")).c_str()) == INVALID_FILE_ATTRIBUTES ||
        !(GetFileAttributesW(w(destination("nssm.exe")).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "symbolic links cannot be created here";
    // Reached only with a real link in place. INVALID_FILE_ATTRIBUTES has every bit set, so the
    // reparse bit alone would also seem present on a missing file; that is why the condition above
    // tests for it separately.
    auto staged = stage();
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().kind, ui::FileError::Kind::reparsePoint);
    // The error names the link itself, not the file it leads to.
    EXPECT_EQ(staged.error().path, destination("nssm.exe"));
    // Writing through the link would have changed this file, and deleting through it would have
    // removed it.
    EXPECT_EQ(readFileBytes(target), "must stay");
    EXPECT_EQ(readFileBytes(destination("sipproxy.exe")), contentOf("sipproxy.exe")) << "earlier files stay staged";
}

TEST_F(StagingTest, SlowServiceStopHoldsStagingForAtMost45Seconds) {
    // The stop command waits on this event, which is not set until staging has returned, so the
    // command cannot end by itself in the meantime.
    NamedEvent release("kavro-slow-stop");
    Scenario slowStop(temp, "COMMAND", {"wait " + release.name(), "exit 0"});
    // Staging completes while the stop command still waits to be released.
    auto staged = stage(3s);
    release.set();
    ASSERT_TRUE(staged) << staged.error().text();
    // Less than 45 s would mean that staging went on without waiting out the limit.
    EXPECT_GE(elapsed, 45s);
}

TEST_F(StagingTest, MissingStopProgramsDoNotStopStaging) {
    SystemProgramDouble noPowerShell{ui::SystemProgram::powershell, SystemProgramDouble::Mode::absent};
    SystemProgramDouble noTaskkill{ui::SystemProgram::taskkill, SystemProgramDouble::Mode::absent};
    auto staged = stage();
    ASSERT_TRUE(staged) << staged.error().text();
    EXPECT_TRUE(readRecord(record).empty());
}

// The folder's access list, read back from the file system.
struct FolderAcl {
    // entries and flags run in parallel, in the order of the access list. A default-constructed
    // value stands for a list that could not be read and fails the expectations below.
    bool protectedDacl = false;
    std::vector<std::pair<std::string, ACCESS_MASK>> entries;  // SID string, mask
    std::vector<BYTE> flags;
    std::string owner;
};

// Copies what the tests compare out of a descriptor, whether it was built in memory or read from a
// folder. Everything is copied, so the descriptor may be freed afterwards.
FolderAcl describe(PSECURITY_DESCRIPTOR sd) {
    FolderAcl out;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    out.protectedDacl = control & SE_DACL_PROTECTED;
    // Gives an empty string when the SID cannot be converted. The converted text is allocated by
    // the system and has to be released with LocalFree.
    auto sidText = [](PSID sid) {
        LPWSTR text = nullptr;
        std::string s;
        if (ConvertSidToStringSidW(sid, &text)) {
            s = ui::fromWide(text);
            LocalFree(text);
        }
        return s;
    };
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    // The call succeeds with a null owner when the descriptor names none. out.owner then stays
    // empty, which is what the standard user's case expects.
    if (GetSecurityDescriptorOwner(sd, &owner, &defaulted) && owner) out.owner = sidText(owner);
    PACL dacl = nullptr;
    BOOL present = FALSE;
    GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    // A descriptor can lack an access list or carry a null one; both leave entries empty instead
    // of being dereferenced.
    for (DWORD i = 0; present && dacl && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) continue;
        // SidStart is the first part of the SID stored inside the entry, so its address serves as
        // the SID.
        out.entries.emplace_back(sidText(&ace->SidStart), ace->Mask);
        out.flags.push_back(ace->Header.AceFlags);
    }
    return out;
}

// Asks for access list and owner together. The separate output pointers are null because
// describe() takes both from the descriptor, which is freed only after it has been read.
FolderAcl readAcl(const std::string& folder) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(w(folder).c_str(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                              nullptr, &sd) != ERROR_SUCCESS)
        return {};
    FolderAcl out = describe(sd);
    LocalFree(sd);
    return out;
}

// Wine 8 keeps no access lists on files: it answers with one made up from
// the Unix permissions. Tests that read an access list back run only where
// the file system keeps what was written.
bool fileSystemKeepsAccessLists() {
    // Creates a folder with a known access list and checks that the same list comes back. No
    // result is checked on the way: if the folder was not created, readAcl() returns an empty
    // value and the answer is false.
    TempFolder temp;
    const std::string probe = temp / "probe";
    PSECURITY_DESCRIPTOR sd = nullptr;
    // The text asks for a protected list with one inheritable entry giving full access to the
    // built-in Users group, S-1-5-32-545. The last line looks for exactly that.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;BU)", SDDL_REVISION_1, &sd, nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};
    CreateDirectoryW(w(probe).c_str(), &attributes);
    LocalFree(sd);
    FolderAcl acl = readAcl(probe);
    return acl.protectedDacl && acl.entries.size() == 1 && acl.entries[0].first == "S-1-5-32-545";
}

// Entries are compared by position: Administrators, then System, then Users with read and execute.
// An assertion that fails here leaves this function only; the caller goes on.
void expectProtectedInstallAcl(const FolderAcl& acl, bool administrator) {
    EXPECT_TRUE(acl.protectedDacl) << "nothing may be inherited from the parent";
    // Guards the three indexed reads below against a shorter list.
    ASSERT_GE(acl.entries.size(), 3u);
    EXPECT_EQ(acl.entries[0], (std::pair<std::string, ACCESS_MASK>{"S-1-5-32-544", FILE_ALL_ACCESS}));
    EXPECT_EQ(acl.entries[1], (std::pair<std::string, ACCESS_MASK>{"S-1-5-18", FILE_ALL_ACCESS}));
    EXPECT_EQ(acl.entries[2],
              (std::pair<std::string, ACCESS_MASK>{"S-1-5-32-545", FILE_GENERIC_READ | FILE_GENERIC_EXECUTE}));
    for (BYTE f : acl.flags) EXPECT_EQ(f, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) << "inherited by all inside";
    if (administrator) {
        EXPECT_EQ(acl.entries.size(), 3u) << "no one else may write";
        EXPECT_EQ(acl.owner, "S-1-5-32-544");
    } else {
        // Must be an assertion that stops, because entries[3] is read next.
        ASSERT_EQ(acl.entries.size(), 4u) << "the user who runs Setup, until the script takes it back";
        EXPECT_EQ(acl.entries[3].second, FILE_ALL_ACCESS);
        EXPECT_TRUE(acl.owner.empty()) << "a user cannot hand the folder to Administrators";
    }
}

// Works on the descriptor in memory without touching a folder, so both roles are checked whatever
// rights the test process has and whatever the file system stores.
TEST(InstallFolder, SecurityDescriptorLetsOnlyAdministratorsAndSystemWrite) {
    for (bool administrator : {true, false}) {
        auto bytes = installFolderSecurityDescriptor(administrator);
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(IsValidSecurityDescriptor(bytes.data()));
        expectProtectedInstallAcl(describe(bytes.data()), administrator);
    }
}

TEST(InstallFolder, OnlyAnAdministratorOrTheFoldersCreatorWritesItsSecurity) {
    // One row for each combination of the two inputs, with the rights requested on opening and the
    // parts of the security written afterwards. The two have to agree: writing the owner needs
    // WRITE_OWNER, and writing the list needs WRITE_DAC.
    struct Case {
        bool administrator, createdNow;
        DWORD openRights;
        SECURITY_INFORMATION written;
    };
    const Case cases[] = {
        {true, true, READ_CONTROL | WRITE_DAC | WRITE_OWNER, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION},
        {true, false, READ_CONTROL | WRITE_DAC | WRITE_OWNER, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION},
        {false, true, READ_CONTROL | WRITE_DAC, DACL_SECURITY_INFORMATION},
        // After an earlier install the folder belongs to Administrators: a
        // standard user asking for WRITE_DAC would only get "Access is denied".
        {false, false, FILE_READ_ATTRIBUTES, 0},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since all rows share the same two expectations.
        SCOPED_TRACE(testing::Message() << "administrator " << c.administrator << ", created now " << c.createdNow);
        const InstallFolderAccess access = installFolderAccess(c.administrator, c.createdNow);
        EXPECT_EQ(access.openRights, c.openRights);
        EXPECT_EQ(access.writtenSecurity, c.written);
    }
}

TEST(InstallFolder, AStandardUserLeavesAnExistingFoldersAccessListAlone) {
    if (isRunningAsAdministrator())
        GTEST_SKIP() << "this process has administrator rights (Wine always gives them), so the standard user's path "
                        "cannot run here; installFolderAccess covers what it asks of the folder";
    if (!fileSystemKeepsAccessLists()) GTEST_SKIP() << "this file system keeps no access lists (Wine)";
    TempFolder temp;
    const std::string folder = temp / "KavroProxy";
    ASSERT_TRUE(CreateDirectoryW(w(folder).c_str(), nullptr));
    // Taken before the call, because the list inherited from the temporary folder differs between
    // machines and cannot be written down as a constant.
    const FolderAcl before = readAcl(folder);
    // Must succeed even though nothing is written: leaving the list alone is not reported as an
    // error.
    auto prepared = prepareInstallFolderSync(folder);
    ASSERT_TRUE(prepared) << prepared.error().text();
    EXPECT_EQ(readAcl(folder).entries, before.entries);
}

// Covers the path through the service, where staging creates the folder itself; the tests around
// it prepare a folder directly.
TEST_F(StagingTest, CreatedFolderHasTheProtectedAccessList) {
    if (!fileSystemKeepsAccessLists()) GTEST_SKIP() << "this file system keeps no access lists (Wine)";
    auto staged = stage();
    ASSERT_TRUE(staged) << staged.error().text();
    expectProtectedInstallAcl(readAcl(installFolder), isRunningAsAdministrator());
}

TEST(InstallFolder, AnExistingFolderGetsItsOwnerAndAccessListReset) {
    if (!fileSystemKeepsAccessLists()) GTEST_SKIP() << "this file system keeps no access lists (Wine)";
    TempFolder temp;
    const std::string folder = temp / "KavroProxy";
    // Everyone may do anything, inherited from nowhere in particular.
    SECURITY_ATTRIBUTES open{sizeof open, nullptr, FALSE};
    PSECURITY_DESCRIPTOR permissive = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                                     &permissive, nullptr));
    // The structure was set up with no descriptor and receives it only now, once the conversion
    // has succeeded. It must stay allocated until CreateDirectoryW has used it.
    open.lpSecurityDescriptor = permissive;
    ASSERT_TRUE(CreateDirectoryW(w(folder).c_str(), &open));
    LocalFree(permissive);
    // Makes sure the open list really took effect, with Everyone (S-1-1-0) first. Otherwise the
    // reset below could pass without having replaced anything.
    ASSERT_EQ(readAcl(folder).entries.front().first, "S-1-1-0");

    auto prepared = prepareInstallFolderSync(folder);
    ASSERT_TRUE(prepared) << prepared.error().text();
    expectProtectedInstallAcl(readAcl(folder), isRunningAsAdministrator());

    // Preparing again changes nothing and is no error.
    ASSERT_TRUE(prepareInstallFolderSync(folder));
    expectProtectedInstallAcl(readAcl(folder), isRunningAsAdministrator());
}

TEST(InstallFolder, AFileInTheFoldersPlaceIsRefused) {
    TempFolder temp;
    // The name is taken by a plain file, so the folder can neither be created nor opened as one.
    writeFileBytes(temp / "KavroProxy", "not a folder");
    auto prepared = prepareInstallFolderSync(temp / "KavroProxy");
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().path, temp / "KavroProxy");
}

TEST(InstallFolder, AFolderThatIsALinkIsRefusedAndItsTargetLeftAlone) {
    TempFolder temp;
    const std::string target = temp / "elsewhere", link = temp / "KavroProxy";
    CreateDirectoryW(w(target).c_str(), nullptr);
    // Wine 8 reports success for CreateSymbolicLinkW without creating a link
    // and has no junctions, so this runs only where links really exist.
    if (!CreateSymbolicLinkW(w(link).c_str(), w(target).c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) ||
        !(GetFileAttributesW(w(link).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) ||
        GetFileAttributesW(w(link).c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "symbolic links cannot be created here";
    // Read from the target by its own path, so the comparison at the end shows whether preparing
    // the link changed the folder behind it.
    const FolderAcl before = readAcl(target);
    auto prepared = prepareInstallFolderSync(link);
    ASSERT_FALSE(prepared);
    // The kind tells a refused link apart from an ordinary failure to open the folder.
    EXPECT_EQ(prepared.error().kind, ui::FileError::Kind::reparsePoint);
    EXPECT_EQ(readAcl(target).entries, before.entries);
}

}  // namespace
}  // namespace kavro
