#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "features/installer/data/install_folder.h"
#include "features/installer/data/install_service.h"
#include "install_test_support.h"
#include "ui/io/asset_store.h"

namespace kavro {
namespace {

using namespace installtest;
using namespace std::chrono_literals;

// The service stages into this fixed path, so the tests cannot move it into a temporary folder.
// Two runs of the fixture at the same time on one machine would delete each other's files.
const std::string installFolder = "C:\\KavroProxy";
// The order matters: it is the order in which staging copies. Tests that block nssm.exe expect
// sipproxy.exe to be in place already and install-offline.ps1 not to have been reached, so
// reordering this list without the service breaks the picture they rely on.
const std::vector<std::string> payload = {"sipproxy.exe", "nssm.exe", "install-offline.ps1", "run-elevated.ps1"};

// The name is part of the bytes, so a file copied under the wrong name fails the comparison;
// contentOf("nssm.exe") is "payload nssm.exe v2" and a line end. Tests that seed older files use
// other text, which shows whether a file was really replaced.
std::string contentOf(const std::string& name) { return "payload " + name + " v2\r\n"; }

// Staging on the real C:\KavroProxy of the test prefix, from a payload
// folder beside the test program (<exe folder>\data\bundle\assets\payload,
// where the service looks), with stand-ins for powershell.exe and
// taskkill.exe that record how they were called. The manual clock moves
// 200 ms for every 100 ms of real time without progress, so delete retries
// and time limits pass quickly while the stand-ins run in real time.
class StagingTest : public ::testing::Test {
protected:
    // Clears before it writes, because a run that was killed never reached TearDown and may have
    // left folders behind. The service member already exists at this point and has been given
    // paths only; the payload and distribution files appear here, before a test asks for staging.
    void SetUp() override {
        removeTree(installFolder);
        removeMovedAside();
        removeTree(ui::executableFolder() + "\\data");
        for (const auto& name : payload) writeFileBytes(source(name), contentOf(name));
        for (const auto& [name, bytes] : distributionFiles) writeFileBytes(distribution / name, bytes);
        // The event loop keeps a pointer to the fixture's clock, so TearDown has to take it back
        // before the fixture is destroyed.
        ui::EventLoop::instance().setClock(&clock);
        // Wine keeps no owners or access lists: every existing folder there
        // belongs to the user who runs the test and would be moved aside.
        // These tests stage into a folder that counts as trusted unless they
        // say otherwise; the decision itself is tested on descriptors below.
        setInstallFolderOverridesForTesting({.trusted = true});
    }
    // Resets the process-wide settings first, since they outlive the fixture. A test may have made
    // a store from its own body current; clearing that pointer here keeps the next test from
    // finding it. The folders go last, when the test body has closed its handles.
    void TearDown() override {
        setInstallFolderOverridesForTesting({});
        ui::EventLoop::instance().setClock(nullptr);
        ui::AssetStore::setCurrent(nullptr);
        removeTree(installFolder);
        removeMovedAside();
        removeTree(ui::executableFolder() + "\\data");
    }

    // The folders that staging moved aside, by their full paths.
    static std::vector<std::string> movedAside() {
        // Collects the complete list before returning, so the search handle is closed by the time
        // removeMovedAside starts deleting. No match yields an empty list, which tests use as
        // proof that nothing was moved.
        std::vector<std::string> out;
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW(w(installFolder + ".untrusted-*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return out;
        // FindFirstFileW has already delivered the first match, hence the test at the end of the
        // loop. The search returns bare names without their folder, so the drive root is put in
        // front to give a usable path.
        do out.push_back("C:\\" + ui::fromWide(data.cFileName));
        while (FindNextFileW(find, &data));
        FindClose(find);
        return out;
    }
    static void removeMovedAside() {
        for (const auto& folder : movedAside()) removeTree(folder);
        // The folder-swap test renames the install folder to this name. It does not match the
        // ".untrusted-*" pattern, so it needs its own removal; if it were left over, the rename in
        // the next run would fail because the target exists.
        removeTree(installFolder + ".swapped");
    }

    static std::string source(const std::string& name) {
        // KAVRO_ASSET_FOLDER has to expand to a string literal, because it is joined with its
        // neighbours by literal concatenation before the addition happens.
        return ui::executableFolder() + "\\data\\" KAVRO_ASSET_FOLDER "\\assets\\payload\\" + name;
    }
    static std::string destination(const std::string& name) { return installFolder + "\\" + name; }

    // Starts staging and turns the event loop until the task is done, moving the manual clock by
    // step as it goes. The time spent is kept in elapsed as manual time, not real time, so tests
    // can check long limits that pass in moments. A larger step reaches a long limit in fewer
    // turns.
    std::expected<void, ui::FileError> stage(ui::Duration step = 200ms) {
        auto task = service.stagePayload();
        const auto start = clock.now();
        EXPECT_TRUE(drive(clock, [&] { return task.done(); }, step)) << "staging did not end";
        elapsed = clock.now() - start;
        // The expectation above does not leave the function, so an unfinished task gets this far.
        // Asking it for a result is avoided by returning an error, which makes the calling test
        // fail in the ordinary way.
        if (!task.done()) return std::unexpected(ui::FileError{.message = "did not end"});
        return task.result();
    }

    // Declaration order is construction order and matters for the members below: record needs
    // temp, recording needs record, and service at the end needs distribution. Moving one above
    // what it reads would use an object that is not yet constructed.
    ui::ManualClock clock;
    ui::Duration elapsed{};
    TempFolder temp;
    SystemProgramDouble powershell{ui::SystemProgram::powershell};
    SystemProgramDouble taskkill{ui::SystemProgram::taskkill};
    std::string record = temp / "record.txt";
    ScopedEnv recording{"KAVRO_DOUBLE_RECORD", record};
    // The folder Setup runs from, small: its program (renamed by the user),
    // the DLLs beside it, data\ with what is in it, and files that are not
    // part of the distribution.
    TempFolder distribution;
    const std::vector<std::pair<std::string, std::string>> distributionFiles = {
        {"Kavro Setup (1).exe", "the wizard"},
        {"ui_engine.dll", "engine"},
        {"libstdc++-6.dll", "runtime"},
        {"notes.txt", "not part of it"},
        {"other.exe", "not part of it"},
        {"data\\app.dll", "application module"},
        {"data\\bundle\\assets\\payload\\nssm.exe", "nssm"},
        {"data\\bundle\\assets\\branding\\backgrounds\\hero_rings.png", "rings"},
    };
    InstallService service{{}, DistributionSource{distribution.path(), distribution / "Kavro Setup (1).exe"}};
};

TEST_F(StagingTest, FreshMachineGetsTheFolderTheStopCommandsAndAllFourFiles) {
    auto staged = stage();
    ASSERT_TRUE(staged) << staged.error().text();
    for (const auto& name : payload) EXPECT_EQ(readFileBytes(destination(name)), contentOf(name)) << name;

    // Both stop commands ran, in order, by their system paths (the stand-ins
    // are only there), with their exact arguments.
    auto starts = readRecord(record);
    // Stops the test here if the count is wrong, because the next checks index the first two
    // entries.
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0], (std::vector<std::string>{"powershell", "-NoProfile", "-Command",
                                                   "Stop-Service -Name 'KavroProxy' -Force -ErrorAction "
                                                   "SilentlyContinue"}));
    EXPECT_EQ(starts[1], (std::vector<std::string>{"taskkill", "/F", "/IM", "sipproxy.exe"}));
}

// The seeded files differ from the payload in their bytes, so equality afterwards proves
// replacement. The log and config.json are not payload names and have to survive, which rules out
// emptying the folder first. Since the folder counts as trusted, it is also expected to stay where
// it is.
TEST_F(StagingTest, SecondRunReplacesEveryExistingFileAndKeepsWhatElseIsThere) {
    for (const auto& name : payload) writeFileBytes(destination(name), "old " + name + " from an earlier version");
    writeFileBytes(installFolder + "\\logs\\service.log", "earlier service log");
    writeFileBytes(installFolder + "\\config.json", "{\"pbx\": \"pbx.example\"}");
    auto staged = stage();
    ASSERT_TRUE(staged) << staged.error().text();
    for (const auto& name : payload) EXPECT_EQ(readFileBytes(destination(name)), contentOf(name)) << name;
    EXPECT_EQ(readFileBytes(installFolder + "\\logs\\service.log"), "earlier service log");
    EXPECT_EQ(readFileBytes(installFolder + "\\config.json"), "{\"pbx\": \"pbx.example\"}");
    EXPECT_TRUE(movedAside().empty());
}

// What is under `folder`, as relative names, each with its bytes.
std::map<std::string, std::string> filesUnder(const std::string& folder, const std::string& prefix = "") {
    // Walks the tree depth first and builds keys relative to the first folder: for uninstall, the
    // file app.dll inside data gets the key "data\app.dll". A folder that is missing gives an
    // empty map, and an empty subfolder leaves no trace, so comparisons cover files and their
    // bytes but not bare folders.
    std::map<std::string, std::string> files;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(w(folder + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return files;
    do {
        const std::string name = ui::fromWide(data.cFileName);
        // Without this the walk would enter the same folder again through "." and never end. In a
        // do-while loop continue jumps to the condition, so FindNextFileW still moves on to the
        // next name.
        if (name == "." || name == "..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            files.merge(filesUnder(folder + "\\" + name, prefix + name + "\\"));
        else
            files[prefix + name] = readFileBytes(folder + "\\" + name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return files;
}

// The expected copy of distributionFiles. The setup program is found by the path given to the
// service and stored under a fixed name, whatever the user called it; the DLLs beside it and the
// data tree are taken along. notes.txt and other.exe are absent on purpose, so a copy of the whole
// folder would fail the comparison.
const std::map<std::string, std::string> uninstallerCopy = {
    {"kavro_tunnel.exe", "the wizard"},
    {"ui_engine.dll", "engine"},
    {"libstdc++-6.dll", "runtime"},
    {"data\\app.dll", "application module"},
    {"data\\bundle\\assets\\payload\\nssm.exe", "nssm"},
    {"data\\bundle\\assets\\branding\\backgrounds\\hero_rings.png", "rings"},
};

// The whole tree is compared as a map, so a surplus file fails as surely as a missing one. That is
// what shows retired.dll is gone after the second staging: overwriting files one by one would
// update ui_engine.dll but leave retired.dll behind.
TEST_F(StagingTest, TheDistributionIsCopiedIntoUninstallAndASecondStagingReplacesIt) {
    auto staged = stage();
    ASSERT_TRUE(staged) << staged.error().text();
    EXPECT_EQ(filesUnder(installFolder + "\\uninstall"), uninstallerCopy);

    // An older copy: a file that the new distribution no longer has, and one
    // whose content changed.
    writeFileBytes(installFolder + "\\uninstall\\data\\retired.dll", "from an earlier version");
    writeFileBytes(installFolder + "\\uninstall\\ui_engine.dll", "older engine");
    writeFileBytes(distribution / "ui_engine.dll", "newer engine");
    staged = stage();
    ASSERT_TRUE(staged) << staged.error().text();
    auto expected = uninstallerCopy;
    expected["ui_engine.dll"] = "newer engine";
    EXPECT_EQ(filesUnder(installFolder + "\\uninstall"), expected);
}

TEST_F(StagingTest, AHeldFileOfTheOldUninstallerFailsStagingNamingIt) {
    ASSERT_TRUE(stage());
    const std::string held = installFolder + "\\uninstall\\data\\app.dll";
    // Read sharing alone means that no one else can open the file for writing or deletion while
    // this handle is open, which makes replacing it fail with a sharing violation.
    HANDLE holder = CreateFileW(w(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    auto staged = stage();
    // Closed before the assertions, here and in the other tests that hold a file: a failing ASSERT
    // leaves the test at once, and an open handle would then keep TearDown from removing the
    // folder.
    CloseHandle(holder);
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().kind, ui::FileError::Kind::sharingViolation);
    EXPECT_TRUE(staged.error().message.starts_with("Cannot replace uninstall\\data\\app.dll — it is locked"))
        << staged.error().text();
    EXPECT_EQ(staged.error().path, held);
    for (const auto& name : payload) EXPECT_EQ(readFileBytes(destination(name)), contentOf(name)) << name;
}

// Source and destination of the uninstaller copy are the same folder here. Replacing the copy as
// usual would remove settings.txt, just as retired.dll disappears in the earlier test, and could
// delete the files it is about to read. The old nssm.exe shows that the payload step is not
// skipped along with it.
TEST_F(StagingTest, SetupRunningFromTheUninstallerCopiesNothingThere) {
    ASSERT_TRUE(stage());
    // The copy stays as it is, a file of its own included, while the payload
    // is staged again.
    writeFileBytes(installFolder + "\\uninstall\\data\\settings.txt", "kept");
    InstallService fromCopy{{}, DistributionSource{installFolder + "\\uninstall",
                                                  installFolder + "\\uninstall\\kavro_tunnel.exe"}};
    writeFileBytes(destination("nssm.exe"), "old nssm");
    // Driven by hand because stage() works on the fixture's own service, while this test needs one
    // whose distribution is the installed copy.
    auto task = fromCopy.stagePayload();
    ASSERT_TRUE(drive(clock, [&] { return task.done(); }, 200ms));
    ASSERT_TRUE(task.result()) << task.result().error().text();
    auto expected = uninstallerCopy;
    expected["data\\settings.txt"] = "kept";
    EXPECT_EQ(filesUnder(installFolder + "\\uninstall"), expected);
    EXPECT_EQ(readFileBytes(destination("nssm.exe")), contentOf("nssm.exe"));
}

TEST_F(StagingTest, ADistributionWithoutItsDataFolderFailsStaging) {
    removeTree(distribution / "data");
    auto staged = stage();
    ASSERT_FALSE(staged);
    // The slash binds tighter than the plus signs, so the path of data is formed first and then
    // placed between the quotes.
    EXPECT_EQ(staged.error().text(), "FileSystemError: Setup's own files are incomplete: its data folder is missing, "
                                     "path = '" + distribution / "data" + "'");
}

TEST_F(StagingTest, LockedFileWithTheSameContentFailsAfterFiveAttempts) {
    // Someone holds nssm.exe open for writing, without delete sharing, with
    // exactly the payload's bytes. Keeping it would let them rewrite the
    // program that the elevated script registers as the service.
    writeFileBytes(destination("nssm.exe"), contentOf("nssm.exe"));
    // Read sharing lets staging open the file to look at it, so it could find out that the bytes
    // already match. The test demands an error all the same: equal content is no reason to keep a
    // file that someone else can still write to.
    HANDLE holder = CreateFileW(w(destination("nssm.exe")).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    auto staged = stage();
    CloseHandle(holder);
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().kind, ui::FileError::Kind::sharingViolation);
    EXPECT_TRUE(staged.error().message.starts_with("Cannot replace nssm.exe — it is locked by a running process"))
        << staged.error().text();
    EXPECT_EQ(staged.error().path, destination("nssm.exe"));
    // Manual time: five waits of 600 ms make 3000 ms. Waiting only between the attempts would give
    // four waits, 2400 ms, and fail this check.
    EXPECT_GE(elapsed, 3s) << "five attempts, each followed by 600 ms";
    EXPECT_EQ(readFileBytes(destination("sipproxy.exe")), contentOf("sipproxy.exe")) << "earlier files stay staged";
    EXPECT_FALSE(exists(destination("install-offline.ps1"))) << "later files are not touched";
}

// The third payload file is the one held, which splits the list: the two before it must be new,
// and the one after it must still have its seeded text. Staging therefore stops at the first
// failure and does not roll back. The full error text is compared because it tells the user what
// to do.
TEST_F(StagingTest, LockedFileThatDiffersFailsWithItsPathAndKeepsEarlierFiles) {
    writeFileBytes(destination("install-offline.ps1"), "an older script");
    writeFileBytes(destination("run-elevated.ps1"), "untouched");
    HANDLE held = CreateFileW(w(destination("install-offline.ps1")).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto staged = stage();
    CloseHandle(held);
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().text(),
              "FileSystemError: Cannot replace install-offline.ps1 — it is locked by a running process. Run Setup as "
              "administrator, or stop the KavroProxy service (or reboot) and try again, path = "
              "'C:\\KavroProxy\\install-offline.ps1'");
    EXPECT_EQ(readFileBytes(destination("sipproxy.exe")), contentOf("sipproxy.exe"));
    EXPECT_EQ(readFileBytes(destination("nssm.exe")), contentOf("nssm.exe"));
    EXPECT_EQ(readFileBytes(destination("run-elevated.ps1")), "untouched") << "later files are not touched";
}

// With the disk source gone, the bytes come from the asset store, and they equal those of the held
// file. The answer must be the same as for a source on disk: a locked destination is an error
// whether or not its content matches.
TEST_F(StagingTest, LockedFileWithoutASourceOnDiskCannotBeReplaced) {
    DeleteFileW(w(source("nssm.exe")).c_str());
    ui::MemoryAssetStore assets;
    assets.put("assets/payload/nssm.exe", contentOf("nssm.exe"));
    ui::AssetStore::setCurrent(&assets);
    writeFileBytes(destination("nssm.exe"), contentOf("nssm.exe"));
    HANDLE held = CreateFileW(w(destination("nssm.exe")).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    auto staged = stage();
    CloseHandle(held);
    ASSERT_FALSE(staged);
    EXPECT_TRUE(staged.error().message.starts_with("Cannot replace nssm.exe — it is locked")) << staged.error().text();
    EXPECT_EQ(staged.error().path, destination("nssm.exe"));
}

// The error names the destination, not the source, because the check looks at the file after it
// was copied. A source of zero bytes therefore does reach the install folder before staging fails.
TEST_F(StagingTest, EmptySourceFileIsCopiedAndThenRefused) {
    writeFileBytes(source("nssm.exe"), "");
    auto staged = stage();
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().text(), "FileSystemError: Staged file is empty, path = 'C:\\KavroProxy\\nssm.exe'");
}

TEST_F(StagingTest, FilesMissingOnDiskComeFromTheAssetStoreOrFailNamingTheirKey) {
    // Removes only the payload beside the test program. The distribution lives in a temporary
    // folder of its own and keeps its data, so the uninstaller copy can still be made and the
    // first staging can succeed.
    removeTree(ui::executableFolder() + "\\data");
    ui::MemoryAssetStore assets;
    for (const auto& name : payload) assets.put("assets/payload/" + name, "from the store: " + name);
    ui::AssetStore::setCurrent(&assets);
    auto staged = stage();
    ASSERT_TRUE(staged) << staged.error().text();
    for (const auto& name : payload) EXPECT_EQ(readFileBytes(destination(name)), "from the store: " + name);

    // The first staging left a good run-elevated.ps1 in the install folder. That must not hide the
    // missing source: the second staging has to fail and name the key it looked for, with forward
    // slashes as the store uses them.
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
    // CreateSymbolicLinkW does not create missing parent folders, so the install folder has to
    // exist before a link can be put in it.
    CreateDirectoryW(w(installFolder).c_str(), nullptr);
    // Wine 8 reports success for CreateSymbolicLinkW without creating a link,
    // so this runs only where links really exist.
    if (!CreateSymbolicLinkW(w(destination("nssm.exe")).c_str(), w(target).c_str(), 0) ||
        GetFileAttributesW(w(destination("nssm.exe")).c_str()) == INVALID_FILE_ATTRIBUTES ||
        !(GetFileAttributesW(w(destination("nssm.exe")).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "symbolic links cannot be created here";
    auto staged = stage();
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().kind, ui::FileError::Kind::reparsePoint);
    EXPECT_EQ(staged.error().path, destination("nssm.exe"));
    EXPECT_EQ(readFileBytes(target), "must stay");
    EXPECT_EQ(readFileBytes(destination("sipproxy.exe")), contentOf("sipproxy.exe")) << "earlier files stay staged";
}

// Two names of one file share the same bytes, so writing through nssm.exe would also change what
// the other name shows. Staging must refuse and leave both as they were. Hard links cannot cross
// volumes, so the temporary folder has to be on the same volume as the install folder.
TEST_F(StagingTest, DestinationWithASecondHardLinkIsRefusedAndTheOtherNameKeepsItsBytes) {
    const std::string elsewhere = temp / "kept-by-someone.exe";
    writeFileBytes(destination("nssm.exe"), "old nssm");
    ASSERT_TRUE(CreateHardLinkW(w(elsewhere).c_str(), w(destination("nssm.exe")).c_str(), nullptr));
    auto staged = stage();
    ASSERT_FALSE(staged);
    EXPECT_TRUE(staged.error().message.starts_with("Cannot replace nssm.exe — the file has 2 names (hard links)"))
        << staged.error().text();
    EXPECT_EQ(staged.error().path, destination("nssm.exe"));
    EXPECT_EQ(readFileBytes(elsewhere), "old nssm");
    EXPECT_EQ(readFileBytes(destination("nssm.exe")), "old nssm");
}

TEST_F(StagingTest, SlowServiceStopHoldsStagingForAtMost45Seconds) {
    NamedEvent release("kavro-slow-stop");
    Scenario slowStop(temp, "COMMAND", {"wait " + release.name(), "exit 0"});
    // Staging completes while the stop command still waits to be released.
    auto staged = stage(3s);
    release.set();
    ASSERT_TRUE(staged) << staged.error().text();
    EXPECT_GE(elapsed, 45s);
}

TEST_F(StagingTest, MissingStopProgramsDoNotStopStaging) {
    SystemProgramDouble noPowerShell{ui::SystemProgram::powershell, SystemProgramDouble::Mode::absent};
    SystemProgramDouble noTaskkill{ui::SystemProgram::taskkill, SystemProgramDouble::Mode::absent};
    auto staged = stage();
    ASSERT_TRUE(staged) << staged.error().text();
    EXPECT_TRUE(readRecord(record).empty());
}

TEST_F(StagingTest, AFolderSwapWhileTheServiceStopsIsRefusedOrCaughtAndNothingIsStagedIntoTheNewOne) {
    writeFileBytes(destination("sipproxy.exe"), "old");
    NamedEvent stopping("kavro-stopping"), swapped("kavro-swapped");
    Scenario stop(temp, "COMMAND", {"signal " + stopping.name(), "wait " + swapped.name(), "exit 0"});
    DWORD moveError = 0;
    // A second thread is needed because stage() keeps this one busy until staging ends. The thread
    // writes moveError and the test reads it only after join, so the variable needs no lock.
    std::thread swapper([&] {
        HANDLE e = OpenEventW(SYNCHRONIZE, FALSE, w(stopping.name()).c_str());
        if (e && WaitForSingleObject(e, 60000) == WAIT_OBJECT_0) {
            // What a standard user who owned the folder would do: move it
            // away and put a folder of their own in its place.
            if (MoveFileExW(w(installFolder).c_str(), w(installFolder + ".swapped").c_str(), 0))
                CreateDirectoryW(w(installFolder).c_str(), nullptr);
            else
                moveError = GetLastError();
        }
        if (e) CloseHandle(e);
        swapped.set();
    });
    auto staged = stage();
    swapper.join();
    if (moveError != 0) {
        // The folder is held without delete sharing, so the swap itself is
        // refused, and staging goes on in the folder it secured.
        EXPECT_TRUE(moveError == ERROR_SHARING_VIOLATION || moveError == ERROR_ACCESS_DENIED) << moveError;
        ASSERT_TRUE(staged) << staged.error().text();
        for (const auto& name : payload) EXPECT_EQ(readFileBytes(destination(name)), contentOf(name)) << name;
        return;
    }
    // Where the hold did not stop the swap, the identity check before the
    // next step catches it.
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().text(),
              "FileSystemError: The install folder was replaced while Setup was working in it; nothing was staged "
              "into the new one. Try again, path = 'C:\\KavroProxy'");
    for (const auto& name : payload) EXPECT_FALSE(exists(destination(name))) << name << " in the replacement";
    EXPECT_EQ(readFileBytes(installFolder + ".swapped\\sipproxy.exe"), "old");
}

TEST_F(StagingTest, AnUntrustedFolderIsMovedAsideAndAFreshOneMade) {
    writeFileBytes(destination("nssm.exe"), "planted by a user");
    writeFileBytes(installFolder + "\\logs\\install.log", "planted log");
    // A handle someone opened on the folder before Setup ran.
    HANDLE earlier = CreateFileW(w(installFolder).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(earlier, INVALID_HANDLE_VALUE);
    setInstallFolderOverridesForTesting({.trusted = false});
    auto staged = stage();
    ASSERT_TRUE(staged) << staged.error().text();

    const auto moved = movedAside();
    ASSERT_EQ(moved.size(), 1u);
    // What follows the prefix has the form of a UTC time in basic notation: 8 digits for the day,
    // T, 6 digits for the time, Z, which makes 16 characters with T at index 8 and Z at index 15.
    // Only the length and the two letters are checked.
    const std::string stamp = moved[0].substr(std::string("C:\\KavroProxy.untrusted-").size());
    ASSERT_EQ(stamp.size(), 16u) << moved[0];
    EXPECT_EQ(stamp[8], 'T');
    EXPECT_EQ(stamp[15], 'Z');
    EXPECT_EQ(readFileBytes(moved[0] + "\\nssm.exe"), "planted by a user");
    EXPECT_EQ(readFileBytes(moved[0] + "\\logs\\install.log"), "planted log");
    for (const auto& name : payload) EXPECT_EQ(readFileBytes(destination(name)), contentOf(name)) << name;
    EXPECT_FALSE(exists(installFolder + "\\logs")) << "nothing of the old folder is in the fresh one";

    // The earlier handle is on the moved folder, not on the fresh one (by
    // file identity: Wine does not update the handle's name on a rename).
    auto identityOf = [](HANDLE h) {
        BY_HANDLE_FILE_INFORMATION info{};
        GetFileInformationByHandle(h, &info);
        // Volume serial number and file index together identify a file on this machine whatever
        // its name. The index comes in two 32-bit halves; the high one is widened before the
        // shift, so high 1 and low 5 give 4294967301. Shifting the 32-bit value itself by 32 would
        // be undefined.
        return std::pair{info.dwVolumeSerialNumber, (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    };
    auto identityAt = [&](const std::string& path) {
        HANDLE h = CreateFileW(w(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE |
                               FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        auto id = identityOf(h);
        CloseHandle(h);
        return id;
    };
    const auto held = identityOf(earlier);
    CloseHandle(earlier);
    EXPECT_EQ(held, identityAt(moved[0]));
    EXPECT_NE(held, identityAt(installFolder));
}

TEST_F(StagingTest, AnInstallScriptStillHoldingItsLockStopsStagingAndAStaleLockIsRemoved) {
    const std::string lock = installFolder + "\\install.lock";
    CreateDirectoryW(w(installFolder).c_str(), nullptr);
    // Held the way the elevated script holds it: no sharing, deleted on close.
    HANDLE script = CreateFileW(w(lock).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(script, INVALID_HANDLE_VALUE);
    auto staged = stage();
    CloseHandle(script);
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().kind, ui::FileError::Kind::sharingViolation);
    EXPECT_EQ(staged.error().text(),
              "FileSystemError: An installation started earlier is still running its install script. Wait until it "
              "has finished (or restart Windows), then try again, path = 'C:\\KavroProxy\\install.lock'");
    // Shows the order inside staging: the lock is looked at before the stop commands run and
    // before the first payload file is written.
    EXPECT_TRUE(readRecord(record).empty()) << "nothing is stopped under a running script";
    EXPECT_FALSE(exists(destination("sipproxy.exe")));

    // One that nobody holds is left over from a script that ended.
    writeFileBytes(lock, "");
    staged = stage();
    ASSERT_TRUE(staged) << staged.error().text();
    EXPECT_FALSE(exists(lock));
    for (const auto& name : payload) EXPECT_EQ(readFileBytes(destination(name)), contentOf(name)) << name;
}

TEST_F(StagingTest, AReadOnlyPayloadFileIsClearedByAnAdministratorAndNamedAsReadOnlyOtherwise) {
    for (bool administrator : {true, false}) {
        SCOPED_TRACE(administrator ? "administrator" : "standard user");
        // Both rounds start from an empty place, so the file staged in the administrator round
        // cannot influence the second one.
        removeTree(installFolder);
        writeFileBytes(destination("nssm.exe"), "an older nssm");
        ASSERT_TRUE(SetFileAttributesW(w(destination("nssm.exe")).c_str(), FILE_ATTRIBUTE_READONLY));
        setInstallFolderOverridesForTesting({.trusted = true, .administrator = administrator});
        auto staged = stage();
        if (administrator) {
            ASSERT_TRUE(staged) << staged.error().text();
            EXPECT_EQ(readFileBytes(destination("nssm.exe")), contentOf("nssm.exe"));
            EXPECT_FALSE(GetFileAttributesW(w(destination("nssm.exe")).c_str()) & FILE_ATTRIBUTE_READONLY);
        } else {
            ASSERT_FALSE(staged);
            EXPECT_EQ(staged.error().text(),
                      "FileSystemError: Cannot replace nssm.exe — it is read-only, and this copy of Setup may not "
                      "change that. Run Setup as administrator, or clear the file's read-only attribute and try "
                      "again, path = 'C:\\KavroProxy\\nssm.exe'");
            EXPECT_EQ(readFileBytes(destination("nssm.exe")), "an older nssm");
            // Windows refuses to delete a read-only file, so the attribute is taken off again
            // before the folder is removed.
            SetFileAttributesW(w(destination("nssm.exe")).c_str(), FILE_ATTRIBUTE_NORMAL);
        }
    }
}

// The verdict rests on the owner and on the entries that grant rights. Users with 0x1200a9 may
// read and run; 0x1301bf adds 0x10116, which is write, append, write attributes and delete, and is
// refused. Deny entries grant nothing and do no harm. Inherit-only entries count because they
// reach files created later; CREATOR OWNER passes, as it then stands for whoever creates the file.
// An empty list grants nobody anything.
TEST(InstallFolderTrust, DecidedOnTheOwnerAndEveryEntryThatAllowsAChange) {
    struct Case {
        const char* what;
        const wchar_t* sddl;
        bool trusted;
        const char* reason;
    };
    // Rights: FA full, 0x1200a9 read and execute, 0x1301bf modify, 0x4 append
    // (create folders), WD change permissions, GW generic write.
    const Case cases[] = {
        {"owned by Administrators, protected", L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)", true,
         ""},
        {"owned by SYSTEM", L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;AU)", true, ""},
        {"owned by a user", L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", false,
         "owned by S-1-5-21-1-2-3-1001"},
        {"no owner", L"D:P(A;OICI;FA;;;BA)", false, "no owner"},
        {"Users may modify", L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1301bf;;;BU)", false,
         "S-1-5-32-545 may change it"},
        {"Authenticated Users may create folders", L"O:BAD:(A;;FA;;;BA)(A;;0x4;;;AU)", false, "S-1-5-11 may change it"},
        {"Everyone full control", L"O:BAD:(A;OICI;FA;;;WD)", false, "S-1-1-0 may change it"},
        {"a user may change permissions only", L"O:BAD:(A;;FA;;;BA)(A;;WD;;;S-1-5-21-1-2-3-1001)", false,
         "S-1-5-21-1-2-3-1001 may change it"},
        {"Users generic write", L"O:BAD:(A;;FA;;;BA)(A;;GW;;;BU)", false, "S-1-5-32-545 may change it"},
        {"empty access list", L"O:BAD:P", true, ""},
        {"CREATOR OWNER, inherit-only", L"O:BAD:P(A;OICI;FA;;;BA)(A;OICIIO;FA;;;CO)", true, ""},
        {"CREATOR GROUP, inherit-only", L"O:BAD:P(A;OICI;FA;;;BA)(A;OICIIO;FA;;;CG)", false, "S-1-3-1 may change it"},
        {"Users, inherit-only (reaches the files Setup creates)", L"O:BAD:P(A;OICI;FA;;;BA)(A;OICIIO;GA;;;BU)", false,
         "S-1-5-32-545 may change it"},
        {"Users denied, Administrators full", L"O:BAD:P(D;OICI;FA;;;BU)(A;OICI;FA;;;BA)", true, ""},
        {"Users read and execute only", L"O:BAD:(A;;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;;0x1200a9;;;WD)", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PSECURITY_DESCRIPTOR sd = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &sd, nullptr));
        const FolderTrustVerdict verdict = judgeInstallFolderSecurity(sd);
        // Freed before the verdict is read, so a verdict has to own its reason text and must not
        // point into the descriptor.
        LocalFree(sd);
        EXPECT_EQ(verdict.trusted, c.trusted) << verdict.reason;
        EXPECT_NE(verdict.reason.find(c.reason), std::string::npos) << verdict.reason;
    }
    EXPECT_FALSE(judgeInstallFolderSecurity(nullptr).trusted);

    // A null access list lets everyone do anything; so does none at all.
    // (Built by hand: Wine reads "D:NO_ACCESS_CONTROL" as an empty list.)
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD adminsSize = sizeof admins;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &adminsSize));
    // TRUE with a null pointer gives a null access list, FALSE gives none at all; both mean
    // unrestricted access, quite unlike the empty list in the table. The owner is Administrators
    // in both rounds, so the refusal can only come from the list. The descriptor merely points to
    // admins, which has to outlive it.
    for (BOOL present : {TRUE, FALSE}) {
        SECURITY_DESCRIPTOR open{};
        ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
        ASSERT_TRUE(SetSecurityDescriptorOwner(&open, admins, FALSE));
        ASSERT_TRUE(SetSecurityDescriptorDacl(&open, present, nullptr, FALSE));
        const FolderTrustVerdict verdict = judgeInstallFolderSecurity(&open);
        EXPECT_FALSE(verdict.trusted) << "access list present: " << present;
        EXPECT_NE(verdict.reason.find("no access list"), std::string::npos) << verdict.reason;
    }

    // What Setup itself gives the folder is trusted when an administrator
    // made it; a standard user's copy adds that user and sets no owner.
    auto administrators = installFolderSecurityDescriptor(true);
    auto user = installFolderSecurityDescriptor(false);
    EXPECT_TRUE(judgeInstallFolderSecurity(administrators.data()).trusted);
    EXPECT_FALSE(judgeInstallFolderSecurity(user.data()).trusted);
}

// The folder's access list, read back from the file system.
struct FolderAcl {
    bool protectedDacl = false;
    std::vector<std::pair<std::string, ACCESS_MASK>> entries;  // SID string, mask
    // Runs parallel to entries: flags[i] belongs to entries[i], and describe adds to both
    // together.
    std::vector<BYTE> flags;
    // Stays empty when the descriptor names no owner, which the standard user's descriptor is
    // expected to show.
    std::string owner;
};

// Copies everything out of the descriptor into strings and numbers, so the caller may free it
// straight afterwards. It serves both descriptors built in memory and those read from disk, which
// lets one set of expectations check both.
FolderAcl describe(PSECURITY_DESCRIPTOR sd) {
    FolderAcl out;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    out.protectedDacl = control & SE_DACL_PROTECTED;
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
    if (GetSecurityDescriptorOwner(sd, &owner, &defaulted) && owner) out.owner = sidText(owner);
    PACL dacl = nullptr;
    BOOL present = FALSE;
    GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    // Without an access list the loop does not run and entries stays empty. An absent, a null and
    // an empty list therefore look the same in the result.
    for (DWORD i = 0; present && dacl && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) continue;
        // SidStart is the first part of the SID, which is stored inside the entry, so its address
        // is the address of the SID. Access-denied entries have the same layout, and the entry's
        // type is not kept: compare entries only where the kind is known.
        out.entries.emplace_back(sidText(&ace->SidStart), ace->Mask);
        out.flags.push_back(ace->Header.AceFlags);
    }
    return out;
}

FolderAcl readAcl(const std::string& folder) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    // The function returns its error code directly instead of through GetLastError. On failure the
    // caller gets a result with no entries and no owner.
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
    // Probes by doing: it creates a folder with one protected entry for Users and reads the list
    // back. Only an answer with exactly that entry (BU is S-1-5-32-545) counts, since a made-up
    // list could contain Users among others. A failed step also answers false, so the tests that
    // depend on it are skipped rather than failed.
    TempFolder temp;
    const std::string probe = temp / "probe";
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;BU)", SDDL_REVISION_1, &sd, nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};
    CreateDirectoryW(w(probe).c_str(), &attributes);
    LocalFree(sd);
    FolderAcl acl = readAcl(probe);
    return acl.protectedDacl && acl.entries.size() == 1 && acl.entries[0].first == "S-1-5-32-545";
}

// The order of the entries is part of the expectation: Administrators, SYSTEM, Users, then
// possibly the user who runs Setup. An ASSERT in here leaves only this helper, so the calling test
// continues after a failure.
void expectProtectedInstallAcl(const FolderAcl& acl, bool administrator) {
    EXPECT_TRUE(acl.protectedDacl) << "nothing may be inherited from the parent";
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
        ASSERT_EQ(acl.entries.size(), 4u) << "the user who runs Setup, until the script takes it back";
        EXPECT_EQ(acl.entries[3].second, FILE_ALL_ACCESS);
        EXPECT_TRUE(acl.owner.empty()) << "a user cannot hand the folder to Administrators";
    }
}

TEST(InstallFolder, SecurityDescriptorLetsOnlyAdministratorsAndSystemWrite) {
    for (bool administrator : {true, false}) {
        auto bytes = installFolderSecurityDescriptor(administrator);
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(IsValidSecurityDescriptor(bytes.data()));
        expectProtectedInstallAcl(describe(bytes.data()), administrator);
    }
}

// The rights asked for when opening the folder have to match what is written afterwards: WRITE_DAC
// for the access list, WRITE_OWNER for the owner. An administrator resets both on new and existing
// folders alike. A standard user can set the list on a folder just created, but writes nothing to
// one that was there before.
TEST(InstallFolder, OnlyAnAdministratorOrTheFoldersCreatorWritesItsSecurity) {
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
    // Made by the test itself, so the preparation finds an existing folder and not one of its own
    // making.
    ASSERT_TRUE(CreateDirectoryW(w(folder).c_str(), nullptr));
    const FolderAcl before = readAcl(folder);
    auto prepared = prepareInstallFolderSync(folder);
    ASSERT_TRUE(prepared) << prepared.error().text();
    EXPECT_EQ(readAcl(folder).entries, before.entries);
}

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
    // WD has two meanings in this notation: in the last field it is the account Everyone, while in
    // the rights field, as in the table further up, it is the right to change permissions.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                                     &permissive, nullptr));
    open.lpSecurityDescriptor = permissive;
    ASSERT_TRUE(CreateDirectoryW(w(folder).c_str(), &open));
    LocalFree(permissive);
    // Confirms that the folder really starts out open to Everyone (S-1-1-0). Without it the checks
    // below could pass on a folder that never had anything to reset.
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
    writeFileBytes(temp / "KavroProxy", "not a folder");
    auto prepared = prepareInstallFolderSync(temp / "KavroProxy");
    ASSERT_FALSE(prepared);
    // The error has to carry the path of the thing in the way, so that the message can name it.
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
    const FolderAcl before = readAcl(target);
    auto prepared = prepareInstallFolderSync(link);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().kind, ui::FileError::Kind::reparsePoint);
    // Preparing a folder writes its access list. Had the link been followed, that write would have
    // landed on the target, so an unchanged list there shows that the refusal came first.
    EXPECT_EQ(readAcl(target).entries, before.entries);
}

}  // namespace
}  // namespace kavro
