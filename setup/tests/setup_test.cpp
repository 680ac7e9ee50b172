#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "setup_core.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// --- What Setup decides ------------------------------------------------------

TEST(SetupHashList, AcceptsSha256sumLinesAndRefusesAnythingElse) {
    // A SHA-256 digest is 32 bytes, hence 64 hex digits. The 63-digit row below is one short, and
    // the upper-case row has the right length but the wrong case.
    const std::string hex(64, 'a');
    struct Case {
        std::string text;
        bool accepted;
    };
    // A single bad line refuses the whole list: in the "twice.exe" row both lines are well formed,
    // and the repeated name alone makes the result empty. The accepted rows show what is
    // tolerated, a leading "./" and CR LF line ends. An empty list counts as refused, not as a
    // list of no files.
    const Case cases[] = {
        {hex + "  kavro_tunnel.exe\n" + hex + "  data/bundle/app.dll\n", true},
        {hex + "  ./kavro_tunnel.exe\r\n", true},
        {std::string(63, 'a') + "  short.exe\n", false},
        {std::string(64, 'A') + "  upper.exe\n", false},
        {hex + " one-blank.exe\n", false},
        {hex + "  ../outside.exe\n", false},
        {hex + "  data/./x.dll\n", false},
        {hex + "  /absolute.exe\n", false},
        {hex + "  C:/drive.exe\n", false},
        {hex + "  file.exe:stream\n", false},
        {hex + "  trailing-dot.\n", false},
        {hex + "  twice.exe\n" + hex + "  twice.exe\n", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(setup::parseHashList(c.text).has_value(), c.accepted) << c.text;
    auto parsed = setup::parseHashList(hex + "  data/bundle/app.dll\n");
    ASSERT_TRUE(parsed);
    // The list is written with forward slashes but keyed by Windows path, so "data/bundle/app.dll"
    // has to be looked up with backslashes.
    EXPECT_EQ(parsed->count(L"data\\bundle\\app.dll"), 1u);
}

TEST(SetupArguments, TheTailIsPassedOnAsWritten) {
    struct Case {
        std::wstring commandLine, tail;
    };
    // Only the program name and the blanks or tabs after it are cut off; quotes and backslashes in
    // the rest stay untouched, because the wizard has to split the same text into the same
    // arguments. In the last row the two blanks go, but the empty argument "" must survive.
    const Case cases[] = {
        {L"\"C:\\a b\\Setup.exe\" /quiet --pbx-domain x", L"/quiet --pbx-domain x"},
        {L"C:\\Setup.exe\t \"a \\\"b\\\"\" c\\\\", L"\"a \\\"b\\\"\" c\\\\"},
        {L"\"C:\\Setup.exe\"", L""},
        {L"Setup.exe", L""},
        {L"\"C:\\Setup.exe\"  \"\" --handed-over", L"\"\" --handed-over"},
    };
    for (const auto& c : cases) EXPECT_EQ(setup::argumentTail(c.commandLine), c.tail) << c.commandLine;
}

// Setup runs without boxes exactly when the wizard runs without a window:
// unless every argument is one the wizard's window takes.
TEST(SetupArguments, QuietExactlyWhenTheWizardRunsWithoutAWindow) {
    struct Case {
        std::wstring commandLine;
        bool quiet;
    };
    // The program path must not count: a folder or file called "quiet" does not make the run
    // quiet. Case is ignored, and an argument the window does not take, such as "/?" or
    // "/quiet-ish", makes the run quiet even without /quiet itself.
    const Case cases[] = {
        {L"\"C:\\x\\quiet\"", false},
        {L"\"C:\\Setup.exe\" --allow-downgrade", false},
        {L"\"C:\\Setup.exe\" /Uninstall --REMOVE-LOGS --handed-over", false},
        {L"\"C:\\Setup.exe\" --pbx-domain a /QUIET", true},
        {L"\"C:\\Setup.exe\" /uninstall /quiet", true},
        {L"\"C:\\Setup.exe\" -quiet", true},
        {L"\"C:\\Setup.exe\" --pbx-domain a --auth-key-file k", true},
        {L"\"C:\\Setup.exe\" /?", true},
        {L"\"C:\\x\\quiet\" /quiet-ish", true},
    };
    for (const auto& c : cases) EXPECT_EQ(setup::asksForQuiet(c.commandLine), c.quiet) << c.commandLine;
}

// Wine keeps no access lists on files, so the descriptor is checked as
// Setup builds it: protected, full control for SYSTEM and Administrators,
// for the user only when not elevated, inherited by everything inside.
TEST(SetupFolder, TheDescriptorAdmitsOnlyTheRightAccounts) {
    const std::wstring user = setup::currentUserSid();
    ASSERT_FALSE(user.empty());
    // Both kinds of run are checked in one loop, since they differ just in the user's entry and in
    // the owner.
    for (bool elevated : {true, false}) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
            setup::unpackFolderSddl(elevated, user).c_str(), SDDL_REVISION_1, &descriptor, nullptr));
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        GetSecurityDescriptorControl(descriptor, &control, &revision);
        // A protected list takes no inheritable entries from the parent folder. Without the flag,
        // rights granted on the temp folder would be added to the ones checked below.
        EXPECT_TRUE(control & SE_DACL_PROTECTED);
        BOOL present = FALSE, defaulted = FALSE;
        PACL acl = nullptr;
        ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted));
        ASSERT_TRUE(present && acl);
        // The accounts are gathered in list order and compared as a whole, so an extra, missing or
        // reordered entry fails the test.
        std::vector<std::wstring> sids;
        for (DWORD i = 0; i < acl->AceCount; ++i) {
            ACCESS_ALLOWED_ACE* ace = nullptr;
            ASSERT_TRUE(GetAce(acl, i, reinterpret_cast<void**>(&ace)));
            EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
            // Both flags are needed: one passes the entry on to files, the other to subfolders.
            // The mask keeps other flags out of the comparison.
            EXPECT_EQ(ace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
                      OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
            EXPECT_EQ(ace->Mask, FILE_ALL_ACCESS);
            wchar_t* text = nullptr;
            // SidStart is the first part of the SID stored inside the entry, so its address serves
            // as the SID. The text is allocated by the call and has to be given back with
            // LocalFree.
            ConvertSidToStringSidW(&ace->SidStart, &text);
            sids.push_back(text);
            LocalFree(text);
        }
        // S-1-5-18 is SYSTEM and S-1-5-32-544 is the Administrators group; both numbers are the
        // same on every Windows machine.
        std::vector<std::wstring> expected{L"S-1-5-18", L"S-1-5-32-544"};
        if (!elevated) expected.push_back(user);
        EXPECT_EQ(sids, expected) << (elevated ? "elevated" : "not elevated");
        // Stays null when the descriptor names no owner, which is what an unelevated run is
        // expected to produce.
        PSID owner = nullptr;
        ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
        if (elevated) {
            ASSERT_TRUE(owner);
            wchar_t* text = nullptr;
            ConvertSidToStringSidW(owner, &text);
            EXPECT_STREQ(text, L"S-1-5-32-544");
            LocalFree(text);
        } else {
            EXPECT_EQ(owner, nullptr) << "the user's own folder keeps the default owner";
        }
        LocalFree(descriptor);
    }
}

TEST(SetupFolder, OnlyFoldersOwnedAsOursAreCleanedUp) {
    const std::wstring user = L"S-1-5-21-1-2-3-1001";
    struct Case {
        std::wstring owner;
        bool elevated, removable;
    };
    // An elevated run may remove what Administrators or SYSTEM own, but not the user's folders, as
    // any unelevated program of that user could have made them. An unelevated run may remove the
    // user's own and nothing else; the last row differs from the user in the final number alone.
    const Case cases[] = {
        {L"S-1-5-32-544", true, true},  {L"S-1-5-18", true, true},     {user, true, false},
        {L"S-1-1-0", true, false},      {user, false, true},           {L"S-1-5-32-544", false, false},
        {L"S-1-5-21-1-2-3-1002", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(setup::mayRemoveFolderOwnedBy(c.owner, c.elevated, user), c.removable)
            << c.owner << (c.elevated ? " elevated" : " not elevated");
    // Two empty strings are equal, yet must not count as a match: ownerOf, for one, returns an
    // empty string when the owner cannot be read.
    EXPECT_FALSE(setup::mayRemoveFolderOwnedBy(L"", false, L""));
}

TEST(SetupFolder, TheRootComesFromTheSystemNotFromTheEnvironment) {
    wchar_t windows[MAX_PATH];
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    wchar_t saved[MAX_PATH] = L"";
    GetEnvironmentVariableW(L"SystemRoot", saved, MAX_PATH);
    // A caller's %SystemRoot% must not move where an elevated run unpacks.
    SetEnvironmentVariableW(L"SystemRoot", L"C:\\planted");
    std::wstring elevatedRoot = setup::unpackRoot(true);
    // Put back before the first check, because the variable belongs to the whole process and
    // programs started by later tests inherit it.
    SetEnvironmentVariableW(L"SystemRoot", saved);
    const std::wstring base = windows;
    // Either folder below the real Windows folder passes; a root taken from the variable would
    // begin with C:\planted and match neither.
    EXPECT_TRUE(elevatedRoot == base + L"\\SystemTemp" || elevatedRoot == base + L"\\Temp") << elevatedRoot;

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring userTemp = temp;
    // GetTempPathW ends its result with a backslash and unpackRoot does not, so one is added for
    // the comparison.
    EXPECT_EQ(setup::unpackRoot(false) + L"\\", userTemp);
}

// --- The Setup file, run ---------------------------------------------------

fs::path testFolder() { return fs::path(kavro_test::thisExecutable()).parent_path(); }

// The exit code is empty when the program did not start or did not end in time, so comparing it
// with a number fails in those cases too. The output then holds whatever had arrived by that
// moment.
struct Ended {
    std::optional<DWORD> exitCode;
    std::string output;  // standard output and error
};

struct Start {
    fs::path program;
    std::wstring arguments;
    // Without a value the program finds its standard input at its end straight away, as the pipe
    // is closed with nothing written to it.
    std::optional<std::string> input;
    // Started with the limited half of this administrator's token.
    bool limited = false;
};

// The limited (unelevated) primary token linked to this elevated one.
HANDLE limitedToken() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &token)) return nullptr;
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    HANDLE primary = nullptr;
    // The query fails when this token has no linked one, and the function then returns null.
    // Otherwise the caller owns the returned handle and closes it.
    if (GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &size)) {
        // CreateProcessAsUserW takes a primary token, so the linked token is copied as one instead
        // of being handed out itself.
        DuplicateTokenEx(linked.LinkedToken, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary, &primary);
        CloseHandle(linked.LinkedToken);
    }
    CloseHandle(token);
    return primary;
}

// Tells whether the limited token still has the Administrators group enabled. CheckTokenMembership
// wants an impersonation token, hence the second copy. If a step fails the answer is false; a
// caller that then starts a limited program without a token gets an Ended with no exit code.
bool limitedTokenIsAdministrator() {
    HANDLE primary = limitedToken();
    HANDLE impersonation = nullptr;
    BOOL member = FALSE;
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    if (primary && DuplicateToken(primary, SecurityIdentification, &impersonation) &&
        CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size))
        CheckTokenMembership(impersonation, sid, &member);
    if (impersonation) CloseHandle(impersonation);
    if (primary) CloseHandle(primary);
    return member;
}

// Starts a program with piped standard handles.
class Started {
public:
    explicit Started(const Start& start) {
        // Makes all four pipe ends inheritable at first; the two that the test keeps lose the flag
        // again below.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE outRead = nullptr, outWrite = nullptr, inRead = nullptr, inWrite = nullptr;
        CreatePipe(&outRead, &outWrite, &inherit, 0);
        CreatePipe(&inRead, &inWrite, &inherit, 0);
        // The child must not receive the test's own ends. If it held a copy of inWrite, its
        // standard input would stay open after the test closes its end, and a read to the end
        // would hang.
        SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW info{sizeof info};
        info.dwFlags = STARTF_USESTDHANDLES;
        info.hStdInput = inRead;
        info.hStdOutput = outWrite;
        // Output and errors share one pipe, so a test can look for either kind of text in the same
        // string.
        info.hStdError = outWrite;
        // The arguments are appended as given, because the tests are about exact quoting. The line
        // is a modifiable string because CreateProcessW may write into it.
        std::wstring line = L"\"" + start.program.wstring() + L"\" " + start.arguments;
        PROCESS_INFORMATION process{};
        HANDLE token = start.limited ? limitedToken() : nullptr;
        bool ok = start.limited ? token && CreateProcessAsUserW(token, start.program.c_str(), line.data(), nullptr,
                                                                 nullptr, TRUE, 0, nullptr, nullptr, &info, &process)
                                : CreateProcessW(start.program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                                 nullptr, &info, &process);
        if (token) CloseHandle(token);
        if (ok) {
            CloseHandle(process.hThread);
            _process = process.hProcess;
        }
        // The test's copies of the child's ends must go. As long as outWrite stayed open here, the
        // reader would wait for more data even after the child had ended.
        CloseHandle(outWrite);
        CloseHandle(inRead);
        DWORD written = 0;
        // The input is written before the reader thread runs, and a write blocks once the pipe's
        // buffer is full, so this is meant for short strings. Closing the handle afterwards is
        // what the child sees as the end of input.
        if (start.input) WriteFile(inWrite, start.input->data(), static_cast<DWORD>(start.input->size()), &written, nullptr);
        CloseHandle(inWrite);
        // The reader owns the pipe and what it read: a wizard that outlives
        // Setup keeps the pipe open, and the reader is then left to it.
        _state->pipe = outRead;
        // The thread holds its own share of the state, so a detached reader can go on after this
        // object is destroyed.
        std::thread([state = _state] {
            char buffer[4096];
            DWORD got = 0;
            while (ReadFile(state->pipe, buffer, sizeof buffer, &got, nullptr) && got) {
                std::lock_guard lock(state->mutex);
                state->output.append(buffer, got);
            }
            CloseHandle(state->pipe);
            // Set after the last append, so whoever waits for the event finds the complete output.
            SetEvent(state->ended);
        }).detach();
    }
    // Ends a program that a failed or finished test left running, and waits for it so that its
    // files can be deleted afterwards. This reaches the started process alone, not a wizard that
    // it started in turn.
    ~Started() {
        if (_process) {
            TerminateProcess(_process, 9);
            WaitForSingleObject(_process, 5000);
            CloseHandle(_process);
        }
    }
    HANDLE process() const { return _process; }
    // Waits for the process first and then up to five seconds for the reader, since the last
    // output can arrive after the exit. If a wizard still holds the pipe, that second wait runs
    // out and the output so far is returned; the lock is needed because the reader may still be
    // appending.
    Ended wait(std::chrono::milliseconds timeout = 60s) {
        Ended run;
        if (_process && WaitForSingleObject(_process, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(_process, &code);
            run.exitCode = code;
            WaitForSingleObject(_state->ended, 5000);
        }
        std::lock_guard lock(_state->mutex);
        run.output = _state->output;
        return run;
    }

private:
    struct State {
        HANDLE pipe = nullptr;
        // A manual-reset event stays set, so a second call of wait does not block on it.
        HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::mutex mutex;
        std::string output;
    };
    // Null when the program could not be started; wait and the destructor both check for that.
    HANDLE _process = nullptr;
    std::shared_ptr<State> _state = std::make_shared<State>();
};

// Used to compare paths, which Windows treats without regard to case and may report in another
// spelling than the one asked for.
std::wstring lower(std::wstring text) {
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

std::string utf8(const std::wstring& text) {
    // With a length of -1 the terminating zero is counted too: "abc" gives 4, the string is made 4
    // long, and pop_back leaves 3. An empty text gives 1 and ends up empty.
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), size, nullptr, nullptr);
    bytes.pop_back();
    return bytes;
}

std::wstring wide(const std::string& text) {
    // The size again includes the terminating zero, which pop_back removes after the second call.
    int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring chars(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, chars.data(), size);
    chars.pop_back();
    return chars;
}

// What the stand-in wizard reported: key -> values in order.
std::multimap<std::string, std::string> readReport(const fs::path& file) {
    // Equal keys keep the order in which they were inserted, which is how the repeated "arg" lines
    // keep the order of the arguments.
    std::multimap<std::string, std::string> report;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // The line is cut at its first equals sign, so "arg=a=b" gives the value "a=b". Lines
        // without one are dropped, and a file that does not exist yet gives an empty report.
        auto equals = line.find('=');
        if (equals != std::string::npos) report.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    return report;
}

// A missing key and an empty value look the same here. That lets a test ask for "pid" repeatedly
// before the report has been written.
std::string first(const std::multimap<std::string, std::string>& report, const std::string& key) {
    auto it = report.find(key);
    return it == report.end() ? std::string() : it->second;
}

std::wstring ownerOf(const fs::path& path) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring text;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &descriptor) == ERROR_SUCCESS) {
        wchar_t* sid = nullptr;
        // The owner points into the descriptor, so its text is copied before the descriptor is
        // freed. On failure the text stays empty.
        if (ConvertSidToStringSidW(owner, &sid)) text = sid, LocalFree(sid);
        LocalFree(descriptor);
    }
    return text;
}

std::vector<fs::path> unpackFolders(const fs::path& root) {
    std::vector<fs::path> folders;
    std::error_code error;
    // The root is a general temp folder with other content, so entries are filtered by Setup's own
    // naming rule. With the error code, a root that cannot be opened gives an empty list instead
    // of an exception.
    for (const auto& entry : fs::directory_iterator(root, error))
        if (setup::isUnpackFolderName(entry.path().filename().wstring())) folders.push_back(entry.path());
    return folders;
}

// Each test gets a folder of its own, with a copy of a test Setup file in
// it, and the stand-in's report file outside it.
class SetupRun : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The process id and the test name keep runs at the same time apart. Remains under the
        // same name are deleted first, as process ids are used again.
        _base = fs::path(temp) / (L"setup-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  wide(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(_base);
        fs::create_directories(_base);
        _report = _base / L"report.txt";
        // Started passes no environment of its own, so Setup inherits this variable from the test
        // process, and it has to be set before any start.
        SetEnvironmentVariableW(L"KAVRO_STAND_IN_REPORT", _report.c_str());
        // A program started without the limited token has the same rights as the test, so this is
        // the root it is expected to use.
        _root = setup::unpackRoot(setup::runsElevated());
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"KAVRO_STAND_IN_REPORT", nullptr);
        // An error code instead of an exception: a file still in use must not turn the clean-up
        // into a failure of the test.
        std::error_code error;
        fs::remove_all(_base, error);
    }
    // The copy gets the same file name whichever test Setup is chosen. copy_file refuses an
    // existing target, so a test uses a given folder name once.
    fs::path copySetup(const std::wstring& folder, const wchar_t* name = L"stand_in_setup.exe") {
        fs::path target = _base / folder / L"Kavro-Tunnel-Setup.exe";
        fs::create_directories(target.parent_path());
        fs::copy_file(testFolder() / name, target);
        return target;
    }
    fs::path _base, _report, _root;
};

TEST_F(SetupRun, StartsFromAnyFolderAloneAndPassesArgumentsExactly) {
    // Spaces, both apostrophes and letters outside ASCII in the path; the
    // copy has nothing beside it.
    const std::wstring folders[] = {L"Downloads", L"my files\\it's O\u2019Brien's \u00fcn\u00efc\u00f8d\u00e9 \u0434\u043e\u043c"};
    for (const auto& folder : folders) {
        fs::path setupFile = copySetup(folder);
        // Shows that the Setup file is alone, so the run cannot depend on a file next to it.
        ASSERT_EQ(std::distance(fs::directory_iterator(setupFile.parent_path()), fs::directory_iterator()), 1);
        auto before = unpackFolders(_root);
        Started started({.program = setupFile,
                         .arguments = L"--pbx-domain \"pbx example.com\" \"a\\\"b\" c:\\dir\\ \"\" --handed-over"});
        Ended run = started.wait();
        ASSERT_EQ(run.exitCode, 0u) << run.output;
        auto report = readReport(_report);
        fs::path wizard = wide(first(report, "exe"));
        EXPECT_EQ(wizard.filename(), L"kavro_tunnel.exe");
        EXPECT_TRUE(setup::isUnpackFolderName(wizard.parent_path().filename().wstring())) << wizard;
        EXPECT_EQ(lower(wizard.parent_path().parent_path().wstring()), lower(_root.wstring()));
        EXPECT_EQ(first(report, "setup"), utf8(setupFile.wstring()));
        EXPECT_EQ(first(report, "carried"), "carried data");
        std::vector<std::string> arguments;
        for (auto [it, end] = report.equal_range("arg"); it != end; ++it) arguments.push_back(it->second);
        EXPECT_EQ(arguments, (std::vector<std::string>{"--pbx-domain", "pbx example.com", "a\"b", "c:\\dir\\", "",
                                                       "--handed-over"}));
        EXPECT_FALSE(fs::exists(wizard.parent_path())) << "the unpack folder is left behind";
        // The folder the wizard named is gone, and the count also catches a second folder that no
        // report mentions.
        EXPECT_EQ(unpackFolders(_root).size(), before.size());
        fs::remove(_report);
    }
}

TEST_F(SetupRun, TheWizardsExitCodeIsSetupsExitCode) {
    fs::path setupFile = copySetup(L"codes");
    // /quiet: a failure of Setup itself is then a line in the output, not a
    // message box that waits.
    for (DWORD code : {0u, 1u, 1223u, 87u, 740u}) {
        Started started({.program = setupFile, .arguments = L"/quiet --exit " + std::to_wstring(code)});
        Ended run = started.wait();
        EXPECT_EQ(run.exitCode, code) << run.output;
    }
}

TEST_F(SetupRun, QuietRunPassesStandardInputAndOutputThrough) {
    fs::path setupFile = copySetup(L"quiet");
    // The lone "-" names standard input as the source of the key, so the text must travel from the
    // test's pipe through Setup to the wizard.
    Started started({.program = setupFile,
                     .arguments = L"/quiet --pbx-domain pbx.example.com --auth-key-file - --read-stdin",
                     .input = std::string("k3y-from-stdin")});
    Ended run = started.wait();
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(first(readReport(_report), "stdin"), "k3y-from-stdin");
    EXPECT_NE(run.output.find("stand-in wizard output"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("stand-in wizard error"), std::string::npos) << run.output;
}

// Every line that runs the wizard without a window: Setup's own failure is
// a line on standard error and ERROR_INSTALL_FAILURE, never a box.
TEST_F(SetupRun, AChangedByteIsRefusedAndNothingRuns) {
    fs::path setupFile = copySetup(L"tampered", L"tampered_setup.exe");
    auto before = unpackFolders(_root);
    // Three spellings that must end in the same quiet failure, all run against the same changed
    // copy.
    for (const wchar_t* arguments : {L"/quiet --exit 0", L"/uninstall /quiet", L"-quiet"}) {
        SCOPED_TRACE(utf8(arguments));
        Started started({.program = setupFile, .arguments = arguments});
        Ended run = started.wait();
        EXPECT_EQ(run.exitCode, 1603u);
        EXPECT_NE(run.output.find("Setup is damaged: the file \"kavro_tunnel.exe\" inside it is not the one it was "
                                  "built with"),
                  std::string::npos)
            << run.output;
        EXPECT_FALSE(fs::exists(_report)) << "the changed wizard ran";
        EXPECT_EQ(unpackFolders(_root).size(), before.size());
    }
}

// Without /quiet the reason is shown in a message box of Setup's own.
TEST_F(SetupRun, AChangedByteIsShownInAMessageBox) {
    fs::path setupFile = copySetup(L"tampered box", L"tampered_setup.exe");
    Started started({.program = setupFile});
    DWORD pid = GetProcessId(started.process());
    HWND box = nullptr;
    // Looks every 50 ms, 200 times at most, so a box has about ten seconds to appear.
    for (int i = 0; i < 200 && !box; ++i) {
        std::this_thread::sleep_for(50ms);
        // Carries the process id into the callback and the window back out. The box is found by
        // process and not by title, so the title can be checked on its own.
        std::pair<DWORD, HWND> found(pid, nullptr);
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto* f = reinterpret_cast<std::pair<DWORD, HWND>*>(data);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                // TRUE goes on to the next window; the FALSE below ends the search at the first
                // visible window of this process.
                if (owner != f->first || !IsWindowVisible(window)) return TRUE;
                f->second = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&found));
        box = found.second;
    }
    ASSERT_NE(box, nullptr) << "no message box";
    wchar_t title[256] = L"", text[1024] = L"";
    GetWindowTextW(box, title, 256);
    // 0xFFFF is the control number of the text inside a standard message box.
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    EXPECT_STREQ(title, L"Kavro Tunnel Gateway Setup");
    EXPECT_NE(std::wstring(text).find(L"is not the one it was built with"), std::wstring::npos) << text;
    // Acts as a press of OK. It is posted, not sent, so the test does not wait inside the box's
    // own message handling.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    // With a box the failure ends in 1, unlike the 1603 of a quiet run.
    EXPECT_EQ(started.wait().exitCode, 1u);
    EXPECT_FALSE(fs::exists(_report));
}

TEST_F(SetupRun, AKilledWizardsFolderIsRemovedAndAKilledRunsFolderByTheNextStart) {
    fs::path setupFile = copySetup(L"killed");
    // Waits up to 20 seconds (400 times 50 ms) for a process id in the report, the sign that the
    // wizard is running. After a time-out the report is returned as it is, and the checks on the
    // folder then fail.
    auto waitForReport = [&] {
        for (int i = 0; i < 400 && first(readReport(_report), "pid").empty(); ++i) std::this_thread::sleep_for(50ms);
        return readReport(_report);
    };
    // The wizard killed: Setup itself removes the folder.
    {
        Started started({.program = setupFile, .arguments = L"--wait"});
        auto report = waitForReport();
        fs::path folder = fs::path(wide(first(report, "exe"))).parent_path();
        ASSERT_TRUE(fs::exists(folder));
        HANDLE wizard = OpenProcess(PROCESS_TERMINATE, FALSE, std::stoul(first(report, "pid")));
        ASSERT_TRUE(wizard);
        TerminateProcess(wizard, 7);
        CloseHandle(wizard);
        // The 7 given to TerminateProcess comes back as Setup's own exit code, so Setup was still
        // waiting for the wizard and treats a killed one like any other end.
        EXPECT_EQ(started.wait().exitCode, 7u);
        EXPECT_FALSE(fs::exists(folder));
        // Otherwise the next waitForReport would return at once with the process id of the dead
        // wizard.
        fs::remove(_report);
    }
    // Setup and then the wizard killed: the folder stays while the wizard
    // lives (a later start leaves it alone) and goes with the next start.
    fs::path left;
    // Declared outside the block because this wizard has to outlive the Setup that started it.
    HANDLE wizard = nullptr;
    {
        Started started({.program = setupFile, .arguments = L"--wait"});
        auto report = waitForReport();
        left = fs::path(wide(first(report, "exe"))).parent_path();
        // SYNCHRONIZE is needed besides the right to terminate, because the test later waits on
        // this handle.
        wizard = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, std::stoul(first(report, "pid")));
        ASSERT_TRUE(wizard);
        // Setup goes first, so that it cannot notice the wizard's end and remove the folder
        // itself.
        TerminateProcess(started.process(), 9);
        WaitForSingleObject(started.process(), 5000);
        fs::remove(_report);
    }
    ASSERT_TRUE(fs::exists(left / L"kavro_tunnel.exe"));
    {
        // This start comes while the first wizard still runs, so its clean-up meets a folder in
        // use and must pass it by.
        Started started({.program = setupFile, .arguments = L"--exit 0"});
        EXPECT_EQ(started.wait().exitCode, 0u);
        EXPECT_TRUE(fs::exists(left / L"kavro_tunnel.exe")) << "a running wizard's folder was removed";
    }
    TerminateProcess(wizard, 9);
    // TerminateProcess returns before the process is gone, and its program file cannot be deleted
    // until then.
    WaitForSingleObject(wizard, 5000);
    CloseHandle(wizard);
    std::wstring owner = ownerOf(left);
    // Asks the same rule that Setup follows, as an elevated run. If the rule forbids the removal,
    // the test deletes the folder itself and is skipped instead of failing.
    if (!setup::mayRemoveFolderOwnedBy(owner, true, setup::currentUserSid())) {
        std::error_code error;
        fs::remove_all(left, error);
        GTEST_SKIP() << "Wine reports the left-over folder as owned by " << utf8(owner)
                     << ", not by Administrators as Windows records it (Wine keeps no descriptors), so an "
                        "elevated run rightly leaves it; the clean-up itself is tested in StaleFolders";
    }
    {
        Started started({.program = setupFile, .arguments = L"--exit 0"});
        EXPECT_EQ(started.wait().exitCode, 0u);
    }
    EXPECT_FALSE(fs::exists(left)) << "the folder of a killed run is still there";
}

// The real Setup file of this build, alone in a folder with an awkward
// name: the wizard it carries comes up from the unpack folder, ends as the
// same wizard started from the build's folder ends when its window is
// closed, and the unpack folder goes with it.
TEST_F(SetupRun, TheRealSetupFileShowsTheWizard) {
    fs::path built;
    for (const auto& entry : fs::directory_iterator(testFolder().parent_path()))
        if (entry.path().filename().wstring().starts_with(L"Kavro-Tunnel-Setup-") && entry.path().extension() == L".exe")
            built = entry.path();
    ASSERT_FALSE(built.empty()) << "no Setup file in the build folder";
    fs::path setupFile = _base / L"it's O\u2019Brien's d\u00f8wnl\u00f8ads" / built.filename();
    fs::create_directories(setupFile.parent_path());
    fs::copy_file(built, setupFile);
    // Finds the window by class name over the whole desktop, so two wizards open at once could be
    // confused. That is why the directly started one is closed and waited for before Setup runs.
    // The limit is 600 times 50 ms, about 30 seconds.
    auto wizardWindow = [] {
        HWND window = nullptr;
        for (int i = 0; i < 600 && !window; ++i) {
            std::this_thread::sleep_for(50ms);
            HWND found = FindWindowW(L"KavroTunnelSetupWindow", nullptr);
            if (found && IsWindowVisible(found)) window = found;
        }
        return window;
    };
    std::optional<DWORD> direct;
    {
        Started wizard({.program = testFolder().parent_path() / L"dist" / L"kavro_tunnel.exe"});
        HWND window = wizardWindow();
        ASSERT_NE(window, nullptr) << "the build's own wizard showed no window";
        PostMessageW(window, WM_CLOSE, 0, 0);
        direct = wizard.wait().exitCode;
        // Needed for the comparison at the end: two empty exit codes would be equal, and two runs
        // that timed out would pass.
        ASSERT_TRUE(direct);
    }
    Started started({.program = setupFile});
    HWND window = wizardWindow();
    ASSERT_NE(window, nullptr) << "the wizard's window did not appear";
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    EXPECT_NE(owner, GetProcessId(started.process())) << "the window is the wizard's, not Setup's own";
    fs::path wizard;
    // The window leads to its process and that to its program file, which shows where the wizard
    // was unpacked. If a step fails the path stays empty, and the checks below report it.
    if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, owner)) {
        wchar_t path[MAX_PATH];
        DWORD size = MAX_PATH;
        if (QueryFullProcessImageNameW(process, 0, path, &size)) wizard = path;
        CloseHandle(process);
    }
    EXPECT_TRUE(setup::isUnpackFolderName(wizard.parent_path().filename().wstring())) << wizard;
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(started.wait().exitCode, direct);
    EXPECT_FALSE(wizard.empty() || fs::exists(wizard.parent_path())) << wizard;
}

// The clean-up of earlier runs' folders, on a root of the test's own: a
// folder whose lock is held stays, one whose lock opens goes, and one without
// a lock goes only once it is old.
TEST(StaleFolders, OnlyFoldersOfEndedRunsAreRemoved) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    fs::path root = fs::path(temp) / (L"stale-root-" + std::to_wstring(GetCurrentProcessId()));
    fs::create_directories(root);
    setup::Failure failure;
    // Four folders for four states: one still in use, one ended, and two without a lock file, of
    // which one is made to look old.
    auto running = setup::createUnpackFolder(root.wstring(), false, failure);
    auto ended = setup::createUnpackFolder(root.wstring(), false, failure);
    auto young = setup::createUnpackFolder(root.wstring(), false, failure);
    auto old = setup::createUnpackFolder(root.wstring(), false, failure);
    ASSERT_TRUE(running && ended && young && old) << utf8(failure.message);
    if (!setup::mayRemoveFolderOwnedBy(ownerOf(running->path), false, setup::currentUserSid()))
        GTEST_SKIP() << "Wine reports " << utf8(ownerOf(running->path)) << " as the owner of the user's own folder";
    // Pointers, so that the locks of the original objects are released and not those of copies.
    // The running folder is left out and keeps its lock. The file in a subfolder makes sure that
    // removal has to work through the whole tree.
    for (auto* folder : {&*ended, &*young, &*old}) {
        fs::create_directories(fs::path(folder->path) / L"data");
        std::ofstream(fs::path(folder->path) / L"data" / L"file.dll") << "x";
        folder->lock.reset();
        folder->folder.reset();
    }
    // The lock files can go now that the loop has closed them. Without one, age is all that is
    // left to judge these two folders by.
    fs::remove(fs::path(young->path) / setup::kLockName);
    fs::remove(fs::path(old->path) / setup::kLockName);
    // Unchanged for an hour: made before its lock could be, by a run long gone.
    HANDLE folder = CreateFileW(old->path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // File times count steps of 100 nanoseconds, 10,000,000 to a second, so an hour is
    // 36,000,000,000. That does not fit into 32 bits, so the two halves are joined for the
    // subtraction.
    ULARGE_INTEGER hourAgo{{now.dwLowDateTime, now.dwHighDateTime}};
    hourAgo.QuadPart -= 3600ull * 10'000'000;
    FILETIME written{hourAgo.LowPart, hourAgo.HighPart};
    // Changes the last write time alone. It has to come after the files were made and the lock
    // file deleted, because such changes inside the folder set that time anew.
    ASSERT_TRUE(SetFileTime(folder, nullptr, nullptr, &written));
    CloseHandle(folder);

    // The two are the ended and the old folder; the checks below make sure that it was not another
    // pair.
    EXPECT_EQ(setup::removeStaleFolders(root.wstring(), false), 2);
    EXPECT_TRUE(fs::exists(running->path));
    EXPECT_FALSE(fs::exists(ended->path));
    EXPECT_TRUE(fs::exists(young->path));
    EXPECT_FALSE(fs::exists(old->path));
    // Released before the root is deleted, since open handles can keep a folder from being
    // removed.
    running->lock.reset();
    running->folder.reset();
    std::error_code error;
    fs::remove_all(root, error);
}

// The elevated and the unelevated run each unpack under their own root.
TEST_F(SetupRun, UnpacksWhereItsRightsSay) {
    // The first round stands for the elevated case, which holds only if the test itself runs
    // elevated.
    ASSERT_TRUE(setup::runsElevated()) << "the tests run elevated, as Wine's user is";
    wchar_t windows[MAX_PATH], temp[MAX_PATH];
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    GetTempPathW(MAX_PATH, temp);
    fs::path setupFile = copySetup(L"rights");
    for (bool limited : {false, true}) {
        // Checked in the second round, so the elevated half has already been tested when the test
        // is skipped.
        if (limited && limitedTokenIsAdministrator())
            GTEST_SKIP() << "Wine's limited token keeps Administrators enabled, so no unelevated run can be made; "
                            "the unelevated root is checked in TheRootComesFromTheSystemNotFromTheEnvironment";
        Started started({.program = setupFile, .limited = limited});
        ASSERT_EQ(started.wait().exitCode, 0u);
        fs::path folder = fs::path(wide(first(readReport(_report), "exe"))).parent_path();
        // GetTempPathW ends with a backslash, and parent_path removes just that: "C:\x\Temp\"
        // becomes "C:\x\Temp".
        fs::path expected = limited ? fs::path(temp).parent_path() : fs::path(windows) / L"temp";
        EXPECT_EQ(lower(folder.parent_path().wstring()), lower(expected.wstring())) << folder;
        fs::remove(_report);
    }
}

}  // namespace
