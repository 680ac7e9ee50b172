#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "features/installer/data/install_service.h"
#include "install_test_support.h"
#include "ui/async/timer.h"

namespace kavro {

// googletest finds this by argument-dependent lookup, which searches kavro but not the unnamed
// namespace inside it, so it has to stay out here. An event holds one alternative, so one branch
// at most prints.
void PrintTo(const InstallEvent& e, std::ostream* os) {
    if (auto* l = std::get_if<InstallOutputLine>(&e)) *os << "line \"" << l->line << "\"";
    if (auto* x = std::get_if<InstallError>(&e)) *os << "error \"" << x->message << "\"";
    if (auto* f = std::get_if<InstallFinished>(&e)) *os << "finished " << f->exitCode;
}

namespace {

using namespace installtest;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// The tests compare these texts whole, so a change of wording in the service has to be made here
// too.
const std::string startError = "Could not start PowerShell. Ensure Windows PowerShell is installed.";
const std::string timedOut = "The installer stopped responding and was terminated.";
const std::string declined =
    "Administrator approval was declined. Setup needs it to register the Kavro Proxy service — choose Yes on the "
    "Windows prompt and retry.";

std::string hexOf(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out.push_back(digits[c >> 4]), out.push_back(digits[c & 15]);
    return out;
}

// GetTempPathW's folder in its long form, without the final backslash.
std::string tempFolder() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
    wchar_t longForm[MAX_PATH + 2];
    const DWORD m = GetLongPathNameW(buffer, longForm, MAX_PATH + 2);
    std::string folder = ui::fromWide(m > 0 && m < MAX_PATH + 2 ? std::wstring_view(longForm, m)
                                                                 : std::wstring_view(buffer, n));
    while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
    return folder;
}

// Returns bare file names, not paths, and an empty list when nothing matches.
std::vector<std::string> keyFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(w(folder + "\\kavro-key-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileW has already filled in the first match, so the name is taken before
    // FindNextFileW is asked for another.
    do names.push_back(ui::fromWide(found.cFileName));
    while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// Every test runs the real service against the stand-in powershell.exe at
// its real path in the test prefix, with the real install log, on a manual
// clock: the service's own timers (watchdog, poll) only move when the test
// moves them, while the stand-in runs in real time.
class ScriptRunTest : public ::testing::Test {
protected:
    // The tree goes first so that no log of an earlier test is there. The count of live coroutine
    // frames is taken before a run exists, as the level TearDown expects to get back to.
    void SetUp() override {
        removeTree("C:\\KavroProxy");
        ui::EventLoop::instance().setClock(&clock);
        framesBefore = ui::liveTaskFrames();
    }
    void TearDown() override {
        // Destroying the task comes first, so that a run the test left unfinished is dropped; its
        // frames may need some turns of the loop to unwind, hence the wait. The manual clock is a
        // member of the fixture, so the loop has to let go of it before the fixture is destroyed.
        events.reset();
        ui::EventLoop::instance().runUntil([&] { return ui::liveTaskFrames() == framesBefore; }, 20s);
        EXPECT_EQ(ui::liveTaskFrames(), framesBefore) << "the run did not end";
        ui::EventLoop::instance().setClock(nullptr);
        removeTree("C:\\KavroProxy");
    }

    // Replaces the scenario and task of an earlier start in the same test. Nothing here empties
    // `live`, so tests that start several runs clear it themselves where old lines would mislead.
    void start(std::vector<std::string> script, InstallConfig config = {"pbx.example.com", "0123456789"}) {
        scenario.emplace(temp, "SCRIPT", script);
        events = std::make_unique<ui::Task<std::vector<InstallEvent>>>(collect(service.run(std::move(config)), &live));
    }
    // Lets the run end in real time, moving the clock by `step` when idle.
    std::vector<InstallEvent> finish(ui::Duration step = 300ms) {
        // With a step of 0ms the clock stands still, so a test can show that a run ends without
        // the help of later timers. A run that does not end is reported here and gives an empty
        // list, which is why several callers check for that before they use back().
        EXPECT_TRUE(drive(clock, [&] { return events->done(); }, step)) << "the run did not end";
        return events->done() ? events->result() : std::vector<InstallEvent>{};
    }
    // Compares the whole line, not a part of it, and looks only at what has arrived so far.
    bool receivedLine(const std::string& text) {
        for (const auto& e : live)
            if (auto* l = std::get_if<InstallOutputLine>(&e); l && l->line == text) return true;
        return false;
    }
    // The process id that a "spawn-holder" scenario reported, or 0.
    DWORD holderPid() {
        // The prefix "holder:" has 7 characters, so "holder:4120" gives 4120. 0 can stand for "not
        // reported yet" because Windows gives no started process that id.
        for (const auto& e : live)
            if (auto* l = std::get_if<InstallOutputLine>(&e); l && l->line.starts_with("holder:"))
                return static_cast<DWORD>(std::stoul(l->line.substr(7)));
        return 0;
    }
    // The 30 seconds are real time and the manual clock does not move meanwhile. That suits
    // console lines; a log line arrives with a timed poll and needs drive() instead.
    bool waitForLine(const std::string& text) {
        return ui::EventLoop::instance().runUntil([&] { return receivedLine(text); }, 30s);
    }

    // Order matters in this list: `record` and `commandLines` are built from `temp`, and members
    // are destroyed from the bottom up, so the task in `events` goes before the `live` list it
    // fills and the service it runs on.
    ui::ManualClock clock;
    long framesBefore = 0;
    TempFolder temp;
    SystemProgramDouble powershell{ui::SystemProgram::powershell};
    std::string record = temp / "record.txt";
    ScopedEnv recording{"KAVRO_DOUBLE_RECORD", record};
    std::string commandLines = temp / "command-lines.txt";
    ScopedEnv recordingLines{"KAVRO_DOUBLE_RECORD_COMMAND_LINE", commandLines};
    std::optional<Scenario> scenario;
    InstallService service;
    // Filled while the run goes on, whereas the result of `events` can be read only once the task
    // is done.
    std::vector<InstallEvent> live;
    std::unique_ptr<ui::Task<std::vector<InstallEvent>>> events;
};

TEST_F(ScriptRunTest, ConsoleAndLogLinesArriveThenTheExitCode) {
    start({"out [INFO] Registering KavroProxy", "err warning on standard error", "log [INFO] from the log\\n",
           "sleep 200", "log [OK] Service started\\r\\n", "out-raw \\r\\n", "exit 0"});
    auto result = finish();
    ASSERT_FALSE(result.empty());
    EXPECT_EQ(result.back(), InstallEvent{InstallFinished{0}});
    Lines lines = outputLines(result);
    // Standard output, standard error and the log are separate channels with no fixed order
    // between them, so the lines are sorted before the comparison. The sort goes by byte, which
    // puts "[INFO] R" before "[INFO] f".
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (Lines{"[INFO] Registering KavroProxy", "[INFO] from the log", "[OK] Service started",
                            "warning on standard error"}));
    // Four lines and the finish make 5; the empty line from out-raw would have been a sixth.
    EXPECT_EQ(result.size(), 5u) << "blank lines make no events";
}

TEST_F(ScriptRunTest, PowerShellGetsTheDomainAndAKeyFileButNeverTheKey) {
    // Holds what command-line quoting finds hard: a leading dash, quotes, spaces and a final
    // backslash. The config below pads it with spaces and a no-break space, which must be trimmed
    // off without touching the inside.
    const std::string key = "-Key with \"quotes\", spaces and a\\back\\slash\\";
    start({"key-file", "exit 0"}, {" \tpbx.example.com  ", "  " + key + " \u00a0"});
    auto result = finish();
    auto starts = readRecord(record);
    ASSERT_EQ(starts.size(), 1u);
    // The program name and ten arguments make 11, so the key file's path is at index 10. The check
    // has to come before that index is used.
    ASSERT_EQ(starts[0].size(), 11u);
    const std::string keyFile = starts[0][10];
    EXPECT_EQ(starts[0], (Lines{"powershell", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-File",
                                "C:\\KavroProxy\\run-elevated.ps1", "-PbxDomain", "pbx.example.com", "-AuthKeyFile",
                                keyFile}));
    const std::string folder = tempFolder();
    ASSERT_TRUE(keyFile.starts_with(folder + "\\kavro-key-")) << keyFile;
    const std::string name = keyFile.substr(folder.size() + 1);
    // "kavro-key-" has 10 characters, then come 32 hex digits and the 4 of ".tmp", 46 in all. The
    // digits differ from run to run, so only their form can be checked.
    EXPECT_EQ(name.size(), 10u + 32u + 4u) << name;
    EXPECT_TRUE(name.ends_with(".tmp")) << name;
    EXPECT_EQ(name.substr(10, 32).find_first_not_of("0123456789abcdef"), std::string::npos) << name;
    // The script read the trimmed key, byte for byte, while the run lasted.
    EXPECT_EQ(result, (std::vector<InstallEvent>{InstallOutputLine{"key-file:" + hexOf(key)}, InstallFinished{0}}));
    // The raw command line is searched as well as the parsed arguments compared above, so a key
    // placed anywhere in it would show up.
    EXPECT_EQ(readFileBytes(commandLines).find(key), std::string::npos) << readFileBytes(commandLines);
    EXPECT_FALSE(exists(keyFile)) << "the key file is gone when the run has ended";
}

TEST_F(ScriptRunTest, KeysThatLookLikeParametersReachTheScriptExactly) {
    // A key on a command line could be taken for a parameter name; in the
    // file it is only bytes, which the script reads as they stand.
    for (const std::string key : {"-Xk9abcdefghij", "-ab:cdefghijkl", "--", "-AuthKey", "-", "\"-Xk9\"\\",
                                  "caf\u00e9 \u2014 \U0001F511"}) {
        SCOPED_TRACE(key);
        live.clear();
        start({"key-file", "exit 0"}, {"pbx.example.com", key});
        EXPECT_EQ(finish(), (std::vector<InstallEvent>{InstallOutputLine{"key-file:" + hexOf(key)},
                                                       InstallFinished{0}}));
    }
    // Looks for a distinctive part instead of the whole of each key, because "-" and "-AuthKey"
    // occur in the command line anyway, in -NoProfile and -AuthKeyFile.
    EXPECT_EQ(readFileBytes(commandLines).find("Xk9"), std::string::npos);
}

TEST_F(ScriptRunTest, TheKeyFileIsGoneAfterEveryEndOfTheRun) {
    // The key must be in no file left behind: not in a key file, not in the
    // stand-in's records, not in the log.
    const std::string key = "k3y-that-must-not-stay-0123";
    // Returns the names of offending files, or an empty string. The records and the log are
    // searched for the key's text, but a key file counts by its name alone, whatever it contains.
    const auto leftBehind = [&] {
        std::string found;
        for (const std::string& path : {record, commandLines, std::string(InstallService::installLog)})
            if (readFileBytes(path).find(key) != std::string::npos) found += path + " ";
        for (const std::string& name : keyFilesIn(tempFolder())) found += name + " ";
        return found;
    };
    ASSERT_EQ(leftBehind(), "") << "a key file from an earlier run";

    start({"key-file", "exit 3"}, {"pbx.example.com", key});
    auto normal = finish();
    EXPECT_EQ(normal.back(), InstallEvent{InstallFinished{3}});
    EXPECT_EQ(leftBehind(), "") << "after a normal end";

    NamedEvent started("kavro-key-watchdog-started");
    start({"key-file", "signal " + started.name(), "hang"}, {"pbx.example.com", key});
    ASSERT_TRUE(started.waitFor());
    ASSERT_TRUE(waitForLine("key-file:" + hexOf(key))) << "the file existed during the run";
    // One jump of 180 s brings the watchdog due, and finish(0ms) then adds no time of its own.
    clock.advance(180s);
    EXPECT_EQ(finish(0ms).back(), (InstallEvent{InstallError{timedOut, InstallFailure::timedOut}}));
    EXPECT_EQ(leftBehind(), "") << "after the watchdog's kill";

    {
        SystemProgramDouble absent{ui::SystemProgram::powershell, SystemProgramDouble::Mode::absent};
        start({"key-file"}, {"pbx.example.com", key});
        EXPECT_EQ(finish(), (std::vector<InstallEvent>{InstallError{startError, InstallFailure::couldNotStart}}));
        EXPECT_EQ(leftBehind(), "") << "after a failed start";
    }
}

TEST_F(ScriptRunTest, StandardInputIsClosedRightAfterTheStart) {
    // Nothing moves the clock: a script that waited for its input would
    // wait until the test gives up, not until the watchdog.
    const std::string input = temp / "stdin.bin";
    start({"read-stdin", "record-stdin " + input, "exit 0"});
    EXPECT_EQ(finish(0ms), (std::vector<InstallEvent>{InstallOutputLine{"stdin:0"}, InstallFinished{0}}));
    EXPECT_EQ(readFileBytes(input), "") << "nothing was written to it";
}

TEST_F(ScriptRunTest, AChildHoldingTheConsolePipesNeitherHoldsThePageNorOutlivesTheRun) {
    // The script starts a child that inherits its standard output and error
    // and would live on: at the script's end the run ends what is left in
    // its job, so the pipes close, the run ends, and the child with it.
    struct Case {
        const char* name;
        std::vector<std::string> script;
        // When set, the script does not end by itself and the test has to move the clock to the
        // watchdog's limit.
        bool watchdog;
        InstallEvent terminal;
    };
    const std::vector<Case> cases = {
        {"script exits", {"spawn-holder 120", "out [OK] done", "exit 0"}, false, InstallFinished{0}},
        {"script hangs until the watchdog", {"spawn-holder 120", "hang"}, true, InstallError{timedOut, InstallFailure::timedOut}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // holderPid() returns the first id it finds, so the id from the previous case must be gone
        // before this one waits for its own.
        live.clear();
        start(c.script);
        ASSERT_TRUE(ui::EventLoop::instance().runUntil([&] { return holderPid() != 0; }, 30s));
        // Opened while the child still lives. The handle keeps naming this process after its end,
        // even if Windows gives the id to another one.
        HANDLE holder = OpenProcess(SYNCHRONIZE, FALSE, holderPid());
        ASSERT_NE(holder, nullptr);
        if (c.watchdog) clock.advance(180s);
        auto result = finish();
        ASSERT_FALSE(result.empty());
        EXPECT_EQ(result.back(), c.terminal);
        // The end of a process is not immediate, so this waits up to 10 s of real time instead of
        // looking once.
        EXPECT_EQ(WaitForSingleObject(holder, 10000), WAIT_OBJECT_0) << "the holder ended with the run";
        CloseHandle(holder);
    }
}

TEST_F(ScriptRunTest, ALogLockedAtTheScriptsEndIsReadOnceItIsFree) {
    NamedEvent written("kavro-locked-written"), release("kavro-locked-release");
    start({"log [FAIL] the reason of the failure\\n", "signal " + written.name(), "wait " + release.name(),
           "exit 4"});
    ASSERT_TRUE(written.waitFor());
    // Share mode 0 makes other attempts to open the file fail until this handle is closed. The
    // script is let go only after the lock is in place, so its end is sure to meet a locked log.
    HANDLE exclusive = CreateFileW(w(std::string(InstallService::installLog)).c_str(), GENERIC_READ, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    release.set();
    // The script ends and the first final read fails while the clock stands
    // still; the lock goes before the retries run out.
    ui::EventLoop::instance().runUntil([] { return false; }, 1500ms);
    // Still running although the script has ended: the exit code is held back until the log has
    // been read. finish() then moves the clock, which lets a retry find the file free and deliver
    // the line before the finish.
    EXPECT_FALSE(events->done());
    CloseHandle(exclusive);
    EXPECT_EQ(finish(), (std::vector<InstallEvent>{InstallOutputLine{"[FAIL] the reason of the failure"},
                                                   InstallFinished{4}}));
}

TEST_F(ScriptRunTest, AHardLinkedLogIsNeitherShownNorDeleted) {
    // Planted before the run: the reset refuses it, PowerShell never starts.
    // Planted while the script runs: the tailer stops at it and the run
    // ends with the reason.
    TempFolder elsewhere;
    const std::string victim = elsewhere / "secret.txt";
    const std::string log(InstallService::installLog);
    const std::string refusal = log + " has more than one name (a hard link); Setup does not read or delete such a "
                                      "file. Remove it and try again.";
    writeFileBytes(victim, "administrator-only line\n");
    // Both folders are made by hand because CreateHardLinkW does not create missing ones.
    CreateDirectoryW(L"C:\\KavroProxy", nullptr);
    CreateDirectoryW(L"C:\\KavroProxy\\logs", nullptr);
    ASSERT_TRUE(CreateHardLinkW(w(log).c_str(), w(victim).c_str(), nullptr));
    start({"out must not run", "exit 0"});
    EXPECT_EQ(finish(), (std::vector<InstallEvent>{InstallError{refusal, InstallFailure::logRefused}}));
    EXPECT_TRUE(readRecord(record).empty()) << "PowerShell was not started";
    EXPECT_TRUE(exists(log));
    // Removes only this name; the file lives on under its other name, ready to be linked again
    // below.
    ASSERT_TRUE(DeleteFileW(w(log).c_str()));

    NamedEvent written("kavro-hardlink-written"), release("kavro-hardlink-release");
    start({"log [INFO] first\\n", "signal " + written.name(), "wait " + release.name(), "exit 0"});
    ASSERT_TRUE(written.waitFor());
    // Waits until the tailer has read from the real log, so that the swap happens in the middle of
    // its work and not before its first read.
    ASSERT_TRUE(drive(clock, [&] { return receivedLine("[INFO] first"); }, 100ms));
    ASSERT_TRUE(DeleteFileW(w(log).c_str()));
    ASSERT_TRUE(CreateHardLinkW(w(log).c_str(), w(victim).c_str(), nullptr));
    release.set();
    // The script exits with 0, yet the refusal is the closing event, and no line of the linked
    // file appears.
    EXPECT_EQ(finish(), (std::vector<InstallEvent>{InstallOutputLine{"[INFO] first"}, InstallError{refusal, InstallFailure::logRefused}}));
    EXPECT_EQ(readFileBytes(victim), "administrator-only line\n");
    DeleteFileW(w(log).c_str());
}

TEST_F(ScriptRunTest, ALinkWhereTheLogIsFailsTheRunAndDeletesNothing) {
    // A junction at logs would make the log reset delete whatever
    // install.log it leads to. Wine 8 reports success for
    // CreateSymbolicLinkW without creating a link and has no junctions, so
    // this runs only where links really exist.
    TempFolder elsewhere;
    const std::string victim = elsewhere / "install.log";
    writeFileBytes(victim, "somebody else's log\n");
    CreateDirectoryW(L"C:\\KavroProxy", nullptr);
    const std::wstring logs = L"C:\\KavroProxy\\logs";
    // The order of the checks matters: INVALID_FILE_ATTRIBUTES has all bits set, so without the
    // second check a path that does not exist would pass the third as a link.
    if (!CreateSymbolicLinkW(logs.c_str(), w(elsewhere.path()).c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) ||
        GetFileAttributesW(logs.c_str()) == INVALID_FILE_ATTRIBUTES ||
        !(GetFileAttributesW(logs.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "symbolic links cannot be created here";
    start({"out must not run", "exit 0"});
    EXPECT_EQ(finish(), (std::vector<InstallEvent>{InstallError{
                            "C:\\KavroProxy\\logs is a junction or symbolic link; Setup does not follow links in "
                            "the install folder. Remove the link and try again.",
                            InstallFailure::logRefused}}));
    EXPECT_EQ(readFileBytes(victim), "somebody else's log\n");
    EXPECT_TRUE(readRecord(record).empty()) << "PowerShell was not started";
    // On a directory link this removes the link and not the folder it leads to.
    RemoveDirectoryW(logs.c_str());
}

TEST_F(ScriptRunTest, MissingPowerShellGivesExactlyTheStartError) {
    SystemProgramDouble absent{ui::SystemProgram::powershell, SystemProgramDouble::Mode::absent};
    start({"out never"});
    EXPECT_EQ(finish(), (std::vector<InstallEvent>{InstallError{startError, InstallFailure::couldNotStart}}));
}

TEST_F(ScriptRunTest, DeclinedApprovalIsTheOnlyTerminalEventEvenAfterFailLines) {
    start({"log [FAIL] Elevation was cancelled\\n", "out [FAIL] Elevation was cancelled", "exit 1223"});
    auto result = finish();
    // The log line, the console line and the error make 3: exit code 1223, Windows'
    // ERROR_CANCELLED, becomes the declined error and gives no InstallFinished beside it.
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result.back(), (InstallEvent{InstallError{declined, InstallFailure::declined}}));
}

TEST_F(ScriptRunTest, OtherExitCodesFinishWithThatCode) {
    start({"out [FAIL] nssm could not register the service", "exit 5"});
    auto result = finish();
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result.back(), InstallEvent{InstallFinished{5}});
}

TEST_F(ScriptRunTest, SilentScriptIsKilledWhenTheWatchdogExpires) {
    NamedEvent started("kavro-silent-started");
    start({"signal " + started.name(), "hang"});
    // The clock may move only once the script is running; time that passed before the watchdog was
    // armed would not count towards its 180 s.
    ASSERT_TRUE(started.waitFor());
    clock.advance(179s);
    // Gives the loop 300 ms of real time to fire whatever is due at 179 s. Without it the check
    // below would pass simply because nothing had run yet.
    ui::EventLoop::instance().runUntil([] { return false; }, 300ms);
    EXPECT_FALSE(events->done());
    clock.advance(1s);
    auto result = finish(0ms);
    EXPECT_EQ(result, (std::vector<InstallEvent>{InstallError{timedOut, InstallFailure::timedOut}}));
}

TEST_F(ScriptRunTest, ALineEvery170SecondsKeepsTheScriptAlive) {
    NamedEvent next1("kavro-alive-1"), next2("kavro-alive-2");
    start({"out [INFO] step 1", "wait " + next1.name(), "log [INFO] step 2\\n", "wait " + next2.name(),
           "out [OK] step 3", "exit 0"});
    ASSERT_TRUE(waitForLine("[INFO] step 1"));
    // The two jumps add up to 340 s, well past the limit, but the line between them starts the
    // count anew, so no single gap reaches 180 s.
    clock.advance(170s);
    next1.set();
    // The log line arrives with a poll, 300 ms later on the loop's clock.
    ASSERT_TRUE(drive(clock, [&] { return receivedLine("[INFO] step 2"); }, 100ms));
    clock.advance(170s);
    next2.set();
    // After a jump of 170 s only 10 s are left. Idle steps of 300 ms would use them up in 34
    // steps, so the clock moves by 1 ms while the last line is on its way.
    auto result = finish(1ms);
    EXPECT_EQ(outputLines(result), (Lines{"[INFO] step 1", "[INFO] step 2", "[OK] step 3"}));
    EXPECT_EQ(result.back(), InstallEvent{InstallFinished{0}});
}

TEST_F(ScriptRunTest, BlankAndControlOnlyLinesNeitherArriveNorReArmTheWatchdog) {
    NamedEvent started("kavro-blank-started"), release("kavro-blank-release"), written("kavro-blank-written");
    // Covers the ways a line can be blank: spaces, control characters, UTF-16 spaces, a NUL, and
    // empty lines in the log.
    start({"signal " + started.name(), "wait " + release.name(), "out    ", "err \\x01\\x02\\t", "out-utf16  ",
           "out-raw \\0\\r\\n", "log \\r\\n \\n", "signal " + written.name(), "hang"});
    ASSERT_TRUE(started.waitFor());  // the watchdog runs from here
    // The jumps are 100 + 1 + 79 = 180 s. Had a blank line re-armed the watchdog at 100 s, it
    // would be due only at 280 s and the run would not end below.
    clock.advance(100s);
    release.set();
    ASSERT_TRUE(written.waitFor());
    clock.advance(1s);  // polls read the blank log lines
    ui::EventLoop::instance().runUntil([] { return false; }, 500ms);
    EXPECT_TRUE(live.empty());
    EXPECT_FALSE(events->done());
    // 180 s after the start, whatever arrived since: the clock stands still
    // from here, so a re-armed watchdog would never fire.
    clock.advance(79s);
    auto result = finish(0ms);
    EXPECT_EQ(result, (std::vector<InstallEvent>{InstallError{timedOut, InstallFailure::timedOut}}));
}

TEST_F(ScriptRunTest, Utf16ConsoleOutputArrivesClean) {
    if (GetACP() == CP_UTF8) GTEST_SKIP() << "the system code page is UTF-8 here";
    start({"out-utf16 [INFO] Configuring service", "out-utf16   [OK] Started \u00fc", "err-utf16 [FAIL] none",
           "exit 0"});
    auto result = finish();
    Lines lines = outputLines(result);
    // The space sorts before '[', so the indented line comes first. Its two leading spaces are
    // kept: of the three in the script, the first only separates the step's name from its text.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (Lines{"  [OK] Started \u00fc", "[FAIL] none", "[INFO] Configuring service"}));
}

TEST_F(ScriptRunTest, LogLastLineWithoutLfArrivesAfterExitAndBeforeTheTerminalEvent) {
    // The byte order mark EF BB BF must not show up in the first line. The last line has no LF, so
    // only the script's end tells that it is complete. Both come from the log, so their order is
    // fixed and nothing is sorted.
    start({"log \\xEF\\xBB\\xBF[INFO] first\\r\\n", "log [OK] last line without LF", "exit 0"});
    auto result = finish();
    EXPECT_EQ(result, (std::vector<InstallEvent>{InstallOutputLine{"[INFO] first"},
                                                 InstallOutputLine{"[OK] last line without LF"},
                                                 InstallFinished{0}}));
}

TEST_F(ScriptRunTest, OldLogIsNotShownAndAnUndeletableOneIsSkipped) {
    writeFileBytes(std::string(InstallService::installLog), "[FAIL] from an earlier run\n");
    start({"log [OK] this run\\n", "exit 0"});
    EXPECT_EQ(finish(), (std::vector<InstallEvent>{InstallOutputLine{"[OK] this run"}, InstallFinished{0}}));

    writeFileBytes(std::string(InstallService::installLog), "[FAIL] held open by another program\n");
    // Sharing reads and writes but not deletion makes the reset's delete fail while the script can
    // still append. The run then has to pass over the old text and show only what was added.
    HANDLE holder = CreateFileW(w(std::string(InstallService::installLog)).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    live.clear();
    start({"log [OK] appended by this run\\n", "exit 0"});
    EXPECT_EQ(finish(), (std::vector<InstallEvent>{InstallOutputLine{"[OK] appended by this run"},
                                                   InstallFinished{0}}));
    CloseHandle(holder);
}

TEST_F(ScriptRunTest, UnreadableLogAtTheEndStillGivesTheResultAfterANote) {
    NamedEvent written("kavro-unreadable-written"), release("kavro-unreadable-release");
    start({"log [OK] written but never read\\n", "signal " + written.name(), "wait " + release.name(), "exit 0"});
    // The clock has stood still since the start, so no timed poll has taken the line before the
    // lock goes on.
    ASSERT_TRUE(written.waitFor());
    // Another program holds the log without sharing it: every read fails.
    HANDLE exclusive = CreateFileW(w(std::string(InstallService::installLog)).c_str(), GENERIC_READ, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    release.set();
    // The lock is held throughout, so the clock steps use up the retries, unlike the test where
    // the log is freed in time.
    auto result = finish();
    CloseHandle(exclusive);
    ASSERT_EQ(result.size(), 2u);
    const auto* note = std::get_if<InstallOutputLine>(&result[0]);
    ASSERT_NE(note, nullptr);
    // Only the start of the note is compared, which leaves the rest of the error text open.
    EXPECT_TRUE(note->line.starts_with("Could not read the end of the install log: FileSystemError: Cannot open file, "
                                       "path = 'C:\\KavroProxy\\logs\\install.log'"))
        << note->line;
    EXPECT_EQ(result[1], InstallEvent{InstallFinished{0}}) << "the script's result stands";
}

}  // namespace
}  // namespace kavro
