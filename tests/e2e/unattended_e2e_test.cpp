#include <gtest/gtest.h>
#include <windows.h>

#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_environment.h"
#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Written to the key file or to standard input, then looked for in the script's arguments, where
// it must arrive, and in the output and the log, where it must not.
constexpr char kKey[] = "kv-9f3c-77ab-e2e1";
constexpr char kDomain[] = "acme.pbx.kavro.example";

// Carries a query into the window enumeration and its answer back out: `pid` and `onlyClass` are
// set by the caller, the other two by the first match. `found` stays null when nothing matched.
struct VisibleSearch {
    DWORD pid;
    const wchar_t* onlyClass = nullptr;  // any class when null
    HWND found = nullptr;
    std::wstring className;
};

// Returning TRUE moves on to the next window. FALSE ends the enumeration at the first match, so a
// later window cannot overwrite the result.
BOOL CALLBACK findVisible(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<VisibleSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != search->pid || !IsWindowVisible(window)) return TRUE;
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (search->onlyClass && std::wstring(name) != search->onlyClass) return TRUE;
    search->found = window;
    search->className = name;
    return FALSE;
}

// A visible top-level window of the process, of whatever class unless one
// is named.
VisibleSearch visibleWindowOf(DWORD pid, const wchar_t* onlyClass = nullptr) {
    VisibleSearch search{pid, onlyClass};
    // The callback runs inside this call, so passing the address of a local is enough. The return
    // value says nothing useful here: it is also FALSE when the callback stops at a match.
    EnumWindows(findVisible, reinterpret_cast<LPARAM>(&search));
    return search;
}

// Binary mode keeps "\r\n" as it is in the file, which lets a test check the log's line ends. A
// file that cannot be opened gives an empty string.
std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ProgramData of the test prefix, as the program finds it.
fs::path programData() {
    PWSTR path = nullptr;
    fs::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_DEFAULT, nullptr, &path))) folder = path;
    CoTaskMemFree(path);
    return folder;
}

// The lines of the output, each of which must end with exactly one CR LF:
// a lone CR or LF, or a CR CR LF, fails the test where it is.
std::vector<std::string> linesOf(const std::string& output) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = output.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = output.substr(start, end - start);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a stray CR or LF in: " << line;
        lines.push_back(line);
    }
    EXPECT_EQ(start, output.size()) << "output after the last CR LF: " << output.substr(start);
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

// The log files that the runs wrote under ProgramData.
std::vector<fs::path> defaultLogs() {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(programData() / "Kavro" / "Setup" / "logs", error))
        found.push_back(entry.path());
    return found;
}

class Unattended : public ::testing::Test {
protected:
    void SetUp() override {
        e2e::standIns().clear();
        e2e::standIns().scenario("NET", "");
        _folder = e2e::tempFolder() / "unattended";
        std::error_code error;
        fs::remove_all(_folder, error);
        fs::create_directories(_folder);
        // Each run that names no --log makes its log here; a folder left by
        // an earlier run would count as anybody's under Wine (see below).
        fs::remove_all(programData() / "Kavro", error);
        _keyFile = _folder / "key.txt";
        // The key with blanks around it and a second line that is not used.
        std::ofstream(_keyFile, std::ios::binary) << "  " << kKey << " \r\nsecond line\r\n";
        _logFile = _folder / "setup.log";
    }
    void TearDown() override {
        e2e::standIns().scenario("SCRIPT", "");
        e2e::standIns().scenario("NET", "");
        std::error_code error;
        fs::remove_all(_folder, error);
        fs::remove_all(programData() / "Kavro", error);
    }

    // `exitCode` stays empty when the program did not start or was still running at the deadline,
    // so a comparison with any expected code then fails.
    struct Outcome {
        std::optional<DWORD> exitCode;
        std::string output;  // standard output and standard error
        bool windowShown = false;
    };

    Outcome run(std::vector<std::wstring> arguments, e2e::Launch launch = {}) {
        launch.arguments = std::move(arguments);
        launch.captureStderr = true;
        auto program = std::make_unique<e2e::Program>(launch);
        Outcome outcome;
        if (!program->started()) {
            // Once seen on a loaded machine: Wine refused one start out of
            // many. A second refusal is the test's failure, with its reason.
            const DWORD first = program->startError();
            Sleep(250);
            program = std::make_unique<e2e::Program>(launch);
            if (!program->started()) {
                ADD_FAILURE() << "the program did not start: error " << first << ", then "
                              << program->startError();
                return outcome;
            }
            std::fprintf(stderr, "note: the first start failed with error %lu; the second started\n",
                         static_cast<unsigned long>(first));
        }
        std::string output;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (visibleWindowOf(program->pid()).found) outcome.windowShown = true;
            output += program->stderrText();
            outcome.exitCode = program->waitForExit(50ms);
            if (outcome.exitCode) break;
        }
        outcome.output = output + program->stderrText();
        return outcome;
    }

    std::vector<std::wstring> arguments(std::vector<std::wstring> extra = {}) {
        std::vector<std::wstring> all{L"/quiet", L"--pbx-domain", L"acme.pbx.kavro.example", L"--auth-key-file",
                                      _keyFile.wstring(), L"--log", _logFile.wstring()};
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }

    // The starts of the install script (PowerShell with -File).
    std::vector<std::vector<std::string>> scriptStarts() {
        std::vector<std::vector<std::string>> found;
        for (auto& start : e2e::standIns().starts()) {
            if (start.front() == "powershell" && std::find(start.begin(), start.end(), "-File") != start.end())
                found.push_back(start);
        }
        return found;
    }

    fs::path _folder;
    fs::path _keyFile;
    fs::path _logFile;
};

// The stand-in script's "key-file" line carries the key it read in
// hexadecimal: the digits of its first such line.
std::string hexOf(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) out += "0123456789abcdef"[c >> 4], out += "0123456789abcdef"[c & 15];
    return out;
}
std::string keyReadBy(const std::string& output) {
    const auto at = output.find("key-file:");
    if (at == std::string::npos) return "<no key-file line>";
    const auto begin = at + 9;
    return output.substr(begin, output.find_first_not_of("0123456789abcdef", begin) - begin);
}

// The bytes of a redirected run, line by line: each line once, ended by one
// CR LF; the controller's own status texts once each and in order; no
// "Status:" copy of a tagged line.
TEST_F(Unattended, SuccessReportsEveryLineAndStatusOnceKeepsTheKeyOutOfThemAndEndsWithZero) {
    e2e::standIns().scenario("SCRIPT", "key-file\nout [INFO] Registering the service\n"
                                       "out [OK] Service KavroProxy is running\nexit 0\n");
    Outcome outcome = run(arguments());
    ASSERT_EQ(outcome.exitCode, std::optional<DWORD>(0)) << outcome.output;
    EXPECT_FALSE(outcome.windowShown);
    const std::vector<std::string> lines = linesOf(outcome.output);
    const std::vector<std::string> expected{
        "Installing Kavro Proxy for acme.pbx.kavro.example",
        "Status: Copying files\xE2\x80\xA6",
        "Status: Configuring Kavro Proxy and starting the service\xE2\x80\xA6",
        "key-file:" + hexOf(kKey),
        "[INFO] Registering the service",
        "[OK] Service KavroProxy is running",
        "Status: Installation complete",
    };
    EXPECT_EQ(lines, expected) << joined(lines);
    const std::string log = readText(_logFile);
    EXPECT_EQ(log, outcome.output) << "the log holds every line, in UTF-8";
    EXPECT_EQ(outcome.output.find(kKey), std::string::npos);
    EXPECT_EQ(log.find(kKey), std::string::npos);
    EXPECT_TRUE(defaultLogs().empty()) << "--log names the only log";

    auto starts = scriptStarts();
    ASSERT_EQ(starts.size(), 1u);
    // The key reaches the script in a file of its own, never on its
    // command line, and that file is gone once the run has ended.
    for (const std::string& argument : starts[0]) EXPECT_EQ(argument.find(kKey), std::string::npos) << argument;
    auto key = std::find(starts[0].begin(), starts[0].end(), "-AuthKeyFile");
    ASSERT_NE(key, starts[0].end());
    ASSERT_NE(key + 1, starts[0].end());
    EXPECT_FALSE(fs::exists(fs::u8path(key[1]))) << key[1];
    EXPECT_TRUE(fs::exists(_keyFile)) << "kept without --delete-key-file";
}

TEST_F(Unattended, FailureEndsWith1603AndTheScriptsReason) {
    e2e::standIns().scenario("SCRIPT", "out [FAIL] Port 5060 is already in use\nexit 1\n");
    Outcome outcome = run(arguments());
    EXPECT_EQ(outcome.exitCode, std::optional<DWORD>(1603));
    EXPECT_NE(outcome.output.find("Port 5060 is already in use"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("Status: Installation failed"), std::string::npos) << outcome.output;
}

TEST_F(Unattended, DeclinedApprovalEndsWith1602) {
    e2e::standIns().scenario("SCRIPT", "exit 1223\n");
    Outcome outcome = run(arguments());
    EXPECT_EQ(outcome.exitCode, std::optional<DWORD>(1602));
    EXPECT_NE(outcome.output.find("Administrator approval was declined"), std::string::npos) << outcome.output;
}

TEST_F(Unattended, DeleteKeyFileRemovesTheFileAfterReadingIt) {
    e2e::standIns().scenario("SCRIPT", "exit 0\n");
    Outcome outcome = run(arguments({L"--Delete-Key-File"}));
    EXPECT_EQ(outcome.exitCode, std::optional<DWORD>(0)) << outcome.output;
    EXPECT_FALSE(fs::exists(_keyFile));
    ASSERT_EQ(scriptStarts().size(), 1u);
}

TEST_F(Unattended, KeyFromStandardInput) {
    e2e::standIns().scenario("SCRIPT", "key-file\nexit 0\n");
    e2e::Launch launch;
    launch.standardInput = std::string(kKey) + "\n";
    Outcome outcome =
        run({L"--QUIET", L"--PBX-Domain", L"acme.pbx.kavro.example", L"--auth-key-file", L"-"}, launch);
    EXPECT_EQ(outcome.exitCode, std::optional<DWORD>(0)) << outcome.output;
    ASSERT_EQ(scriptStarts().size(), 1u);
    EXPECT_EQ(keyReadBy(outcome.output), hexOf(kKey)) << outcome.output;
}

TEST_F(Unattended, BadCommandLinesAndValuesEndWith87AndStageNothing) {
    std::ofstream(_folder / "empty.txt", std::ios::binary) << "\r\nsecond line\r\n";
    std::ofstream(_folder / "short.txt", std::ios::binary) << "abc\r\n";
    std::ofstream(_folder / "with-zero.txt", std::ios::binary) << std::string("kv-1234\0" "5678-abcd\r\n", 19);
    // A second name of a file that Setup was not given.
    std::ofstream(_folder / "victim.txt", std::ios::binary) << "kv-victim-1234\r\n";
    const fs::path linked = _folder / "linked.txt";
    ASSERT_TRUE(CreateHardLinkW(linked.c_str(), (_folder / "victim.txt").c_str(), nullptr));
    const std::wstring key = _keyFile.wstring();
    struct Case {
        const char* name;
        std::vector<std::wstring> arguments;
        std::string message;
    } cases[] = {
        {"no domain", {L"/quiet", L"--auth-key-file", key}, "--pbx-domain is missing"},
        {"no key file", {L"/quiet", L"--pbx-domain", L"acme.pbx.kavro.example"}, "--auth-key-file is missing"},
        {"option without value", {L"/quiet", L"--auth-key-file", key, L"--pbx-domain"}, "needs a value"},
        {"unknown option", {L"/quiet", L"--pbx-domain", L"a.b", L"--auth-key-file", key, L"--force"},
         "Unknown argument: --force"},
        {"key on the command line", {L"/quiet", L"--pbx-domain", L"a.b", L"--auth-key", L"kv-secret-1"},
         "not accepted on the command line"},
        {"invalid domain", {L"/quiet", L"--pbx-domain", L"acme", L"--auth-key-file", key}, "valid domain"},
        {"key file missing", {L"/quiet", L"--pbx-domain", L"a.b", L"--auth-key-file", (_folder / "none.txt").wstring()},
         "Cannot read the auth key file " + (_folder / "none.txt").string() + ": it does not exist.\r\n"},
        {"key file empty", {L"/quiet", L"--pbx-domain", L"a.b", L"--auth-key-file", (_folder / "empty.txt").wstring()},
         "has no key on its first line"},
        {"key too short", {L"/quiet", L"--pbx-domain", L"a.b", L"--auth-key-file", (_folder / "short.txt").wstring()},
         "\nAuth key looks too short \xE2\x80\x94 paste the full key\r\n"},
        {"NUL inside the key", {L"/quiet", L"--pbx-domain", L"a.b", L"--auth-key-file", (_folder / "with-zero.txt").wstring()},
         "\nAuth key looks too short \xE2\x80\x94 paste the full key\r\n"},
        {"key file with a second name",
         {L"/quiet", L"--pbx-domain", L"a.b", L"--auth-key-file", linked.wstring(), L"--delete-key-file"},
         "hard links"},
        {"log inside the install folder",
         {L"/quiet", L"--pbx-domain", L"a.b", L"--auth-key-file", key, L"--log", L"C:\\KavroProxy\\logs\\install.log"},
         "lies inside the install folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::standIns().clear();
        Outcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.exitCode, std::optional<DWORD>(87));
        EXPECT_NE(outcome.output.find(c.message), std::string::npos) << outcome.output;
        EXPECT_EQ(outcome.output.find("FileSystemError"), std::string::npos) << outcome.output;
        EXPECT_EQ(outcome.output.find("Auth key: Auth key"), std::string::npos) << outcome.output;
        EXPECT_FALSE(outcome.windowShown);
        EXPECT_TRUE(scriptStarts().empty());
    }
    EXPECT_TRUE(fs::exists(_folder / "victim.txt")) << "deleted through a second name";
    EXPECT_TRUE(fs::exists(linked));
}

TEST_F(Unattended, HelpPrintsTheUsageEndingWithTheExitCodesAndEndsWithZero) {
    for (const wchar_t* option : {L"/?", L"--HELP"}) {
        Outcome outcome = run({option});
        EXPECT_EQ(outcome.exitCode, std::optional<DWORD>(0));
        const std::vector<std::string> lines = linesOf(outcome.output);
        ASSERT_GE(lines.size(), 10u) << outcome.output;
        EXPECT_TRUE(lines.front().starts_with("Usage: kavro_tunnel.exe /quiet --pbx-domain")) << outcome.output;
        const std::vector<std::string> codes(lines.end() - 9, lines.end());
        EXPECT_EQ(codes, (std::vector<std::string>{
                             "Exit codes:",
                             "  0     success",
                             "  3010  success; restart the computer to finish",
                             "  87    invalid command line or values",
                             "  740   administrator rights are required",
                             "  1602  cancelled: administrator approval was declined",
                             "  1603  the installation or removal failed",
                             "  1618  another installation or removal is running; try again later",
                             "  1638  a newer version is installed; --allow-downgrade installs over it",
                         }))
            << outcome.output;
        EXPECT_FALSE(outcome.windowShown);
    }
}

// A line that is not one the wizard takes never opens the wizard: a
// mistyped /quiet, or installation options without it, end with 87 and
// the usage hint, and nothing is shown or installed.
TEST_F(Unattended, AMistakeInTheCommandLineEndsWith87AndTheUsageHintWithoutAWindow) {
    const std::wstring key = _keyFile.wstring();
    struct Case {
        std::vector<std::wstring> arguments;
        const char* reason;
    } cases[] = {
        {{L"-quiet", L"--pbx-domain", L"acme.pbx.kavro.example", L"--auth-key-file", key}, "Unknown argument: -quiet"},
        {{L"--pbx-domain", L"acme.pbx.kavro.example", L"--auth-key-file", key}, "The option /quiet is missing."},
        {{L"--allow-downgrade", L"--bogus"}, "Unknown argument: --bogus"},
    };
    e2e::standIns().scenario("SCRIPT", "exit 0\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        e2e::standIns().clear();
        Outcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.exitCode, std::optional<DWORD>(87));
        EXPECT_EQ(linesOf(outcome.output), (std::vector<std::string>{c.reason, "Run kavro_tunnel.exe /? for the usage."}))
            << outcome.output;
        EXPECT_FALSE(outcome.windowShown);
        EXPECT_TRUE(scriptStarts().empty());
    }
}

// The Unix path of a file, under Wine; empty elsewhere.
std::string unixPath(const fs::path& path) {
    using UnixName = char* (*)(const wchar_t*);
    auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return {};
    char* name = unixName(path.c_str());
    if (!name) return {};
    std::string out = name;
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

std::string narrow(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// Starts the program through Linux, with DISPLAY taken out of the Unix
// environment that Wine's X11 driver reads (a Windows environment block
// without it changes nothing there), and waits for its end: what a program
// sees on a machine without a desktop. Wine cannot hand back a waitable
// handle of a Linux program, so a shell writes the exit code to a file.
// Exit codes pass through the shell as 8 bits.
struct DisplaylessRun {
    std::optional<int> exitCode;
    std::string output;
    bool windowShown = false;
};
DisplaylessRun runWithoutDisplay(const fs::path& folder, const std::vector<std::wstring>& arguments) {
    DisplaylessRun result;
    const fs::path output = folder / "displayless.out", done = folder / "displayless.done";
    std::error_code error;
    fs::remove(output, error);
    fs::remove(done, error);
    std::string script = "env -u DISPLAY wine '" + unixPath(e2e::distFolder() / "kavro_tunnel.exe") + "'";
    for (const auto& argument : arguments) script += " '" + narrow(argument) + "'";
    script += " > '" + unixPath(output) + "' 2>&1 < /dev/null; echo $? > '" + unixPath(done) + ".part'; mv '" +
              unixPath(done) + ".part' '" + unixPath(done) + "'";
    const std::string command = "/bin/sh -c \"" + script + "\"";
    std::wstring line(command.size() + 1, L'\0');
    line.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, command.data(), static_cast<int>(command.size()),
                                                             line.data(), static_cast<int>(line.size()))));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        ADD_FAILURE() << "cannot start /bin/sh: error " << GetLastError();
        return result;
    }
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    for (int waited = 0; waited < 60000 && !result.exitCode; waited += 20) {
        if (e2e::programWindowOutside(GetCurrentProcessId())) result.windowShown = true;
        std::ifstream in(done);
        int code = -1;
        if (in >> code) result.exitCode = code;
        else Sleep(20);
    }
    result.output = readText(output);
    return result;
}

// Deployment tools run it as SYSTEM in session 0, where there is no desktop
// to show anything on. Without an X display Wine can show no window at all;
// the installation still runs to its end.
TEST_F(Unattended, RunsToItsEndWithoutADisplay) {
    if (unixPath(_folder).empty()) GTEST_SKIP() << "needs Wine, to start the program without an X display";
    // The situation itself: the wizard cannot show its window this way.
    DisplaylessRun wizard = runWithoutDisplay(_folder, {});
    EXPECT_EQ(wizard.exitCode, std::optional<int>(1)) << wizard.output;
    EXPECT_FALSE(wizard.windowShown);

    e2e::standIns().scenario("SCRIPT", "out [OK] Service KavroProxy is running\nexit 0\n");
    DisplaylessRun outcome = runWithoutDisplay(_folder, arguments());
    EXPECT_EQ(outcome.exitCode, std::optional<int>(0)) << outcome.output;
    EXPECT_FALSE(outcome.windowShown);
    EXPECT_NE(outcome.output.find("\r\nStatus: Installation complete\r\n"), std::string::npos) << outcome.output;
    EXPECT_EQ(scriptStarts().size(), 1u);
}

// Without --log the run keeps its log in a new file under ProgramData,
// in folders it made with an access list of its own: every line it
// printed, in UTF-8 without a byte-order mark, and never the key.
TEST_F(Unattended, WithoutLogTheLogIsANewFileUnderProgramData) {
    e2e::standIns().scenario("SCRIPT", "out [INFO] Registering the service\n"
                                       "out [OK] Service KavroProxy is running\nexit 0\n");
    std::vector<std::wstring> withoutLog{L"/quiet", L"--pbx-domain", L"acme.pbx.kavro.example", L"--auth-key-file",
                                         _keyFile.wstring()};
    Outcome outcome = run(withoutLog);
    ASSERT_EQ(outcome.exitCode, std::optional<DWORD>(0)) << outcome.output;
    const auto logs = defaultLogs();
    ASSERT_EQ(logs.size(), 1u) << outcome.output;
    const std::string name = logs[0].filename().string();
    EXPECT_TRUE(name.starts_with("setup-") && name.ends_with(".log") && name.size() == 25) << name;
    const std::vector<std::string> lines = linesOf(outcome.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Setup writes its log to " + logs[0].string());
    const std::string log = readText(logs[0]);
    EXPECT_EQ(log, outcome.output);
    EXPECT_FALSE(log.starts_with("\xEF\xBB\xBF"));
    EXPECT_NE(log.find("[OK] Service KavroProxy is running\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(kKey), std::string::npos);
}

// A user may have made the log's folder first (under Wine every folder
// that exists counts as the user's, as one a user made does on Windows).
// The run then writes no log, says why in one line, and installs.
TEST_F(Unattended, ALogFolderMadeByAUserIsNotUsedAndTheRunGoesOn) {
    const fs::path planted = programData() / "Kavro";
    fs::create_directories(planted / "Setup");
    e2e::standIns().scenario("SCRIPT", "exit 0\n");
    Outcome outcome = run({L"/quiet", L"--pbx-domain", L"acme.pbx.kavro.example", L"--auth-key-file",
                           _keyFile.wstring()});
    EXPECT_EQ(outcome.exitCode, std::optional<DWORD>(0)) << outcome.output;
    const std::vector<std::string> lines = linesOf(outcome.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.front().starts_with("Setup writes no log: " + planted.string() + " is not safe to write to ("))
        << outcome.output;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Setup writes"); }),
              1);
    EXPECT_TRUE(fs::is_empty(planted / "Setup")) << "written into the planted folder";
    EXPECT_TRUE(defaultLogs().empty());
}

TEST_F(Unattended, WithoutAdministratorRightsEndsWith740WithoutAPromptOrHandOver) {
    if (!e2e::currentTokenIsElevated()) GTEST_SKIP() << "needs an elevated token to derive the limited one from";
    e2e::standIns().scenario("NET", "exit 2\n");
    // The script would succeed if it ran, so a wrong start would show as exit code 0 instead of
    // 740.
    e2e::standIns().scenario("SCRIPT", "exit 0\n");
    Outcome outcome = run(arguments(), {.limitedToken = true});
    EXPECT_EQ(outcome.exitCode, std::optional<DWORD>(740));
    EXPECT_NE(outcome.output.find("needs administrator rights"), std::string::npos) << outcome.output;
    // Looks at every PowerShell start, not just those with -File, because a hand-over need not run
    // the install script.
    for (auto& start : e2e::standIns().starts()) {
        EXPECT_NE(start.front(), "powershell") << "no hand-over and no script run";
    }
}

// The counterpart of the test above: net fails in both, and only the token differs, so it is the
// token that decides.
TEST_F(Unattended, FailingNetAloneDoesNotStopACopyWhoseTokenIsElevated) {
    if (!e2e::currentTokenIsElevated()) GTEST_SKIP() << "needs an elevated token";
    e2e::standIns().scenario("NET", "exit 2\n");
    e2e::standIns().scenario("SCRIPT", "exit 0\n");
    Outcome outcome = run(arguments());
    EXPECT_EQ(outcome.exitCode, std::optional<DWORD>(0)) << outcome.output;
}

TEST_F(Unattended, ASecondCopyRefusesWhileOneInstalls) {
    const std::string release = "kavro-e2e-unattended-release";
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, L"kavro-e2e-unattended-release");
    ASSERT_NE(event, nullptr);
    e2e::standIns().scenario("SCRIPT", "wait " + release + "\nexit 0\n");
    e2e::Program first({.captureStderr = true, .arguments = arguments()});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.waitFor([&] { return !scriptStarts().empty(); }, 60s)) << first.stderrText();

    Outcome second = run(arguments());
    EXPECT_EQ(second.exitCode, std::optional<DWORD>(1618));
    EXPECT_NE(second.output.find("Another copy of Setup is installing Kavro Proxy"), std::string::npos)
        << second.output;
    EXPECT_EQ(scriptStarts().size(), 1u);

    // The wizard started meanwhile says so in a message box, not a page.
    {
        e2e::Program wizard({});
        ASSERT_TRUE(wizard.started());
        VisibleSearch shown{};
        EXPECT_TRUE(wizard.waitFor(
            [&] { return (shown = visibleWindowOf(wizard.pid(), L"#32770")).found != nullptr; }, 30s))
            << "a message box";
        EXPECT_FALSE(wizard.everVisible()) << "no wizard page";
        if (shown.found) PostMessageW(shown.found, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(wizard.waitForExit(), std::optional<DWORD>(1));
    }

    SetEvent(event);
    EXPECT_EQ(first.waitForExit(60s), std::optional<DWORD>(0)) << first.stderrText();
    CloseHandle(event);

    // Once the first has ended, the lock is free again.
    e2e::standIns().scenario("SCRIPT", "exit 0\n");
    Outcome third = run(arguments());
    EXPECT_EQ(third.exitCode, std::optional<DWORD>(0)) << third.output;
}

// A program of another user that takes the mark's name first must neither
// pass for another copy of Setup nor let Setup install unmarked. Where the
// system has private namespaces the global name plays no part, and the
// installation goes ahead.
TEST_F(Unattended, AMarkNameTakenByAnotherUserIsReportedAndNothingIsInstalled) {
    const std::wstring user = kavro_test::currentUserSidText();
    ASSERT_FALSE(user.empty());
    const std::wstring sddl = L"O:" + user + L"D:(A;;GA;;;WD)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                     nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    HANDLE squatter = CreateMutexW(&attributes, FALSE, L"Global\\KavroProxySetupInstallation");
    LocalFree(descriptor);
    ASSERT_NE(squatter, nullptr);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    HANDLE boundary = CreateBoundaryDescriptorW(L"KavroProxySetup", 0);
    const bool namespaces = boundary != nullptr;
    if (boundary) DeleteBoundaryDescriptor(boundary);

    e2e::standIns().scenario("SCRIPT", "exit 0\n");
    Outcome outcome = run(arguments());
    // The wizard says so in a message box and shows no page.
    bool boxShown = false, pageShown = false;
    std::optional<DWORD> wizardCode;
    if (!namespaces) {
        e2e::Program wizard({});
        VisibleSearch shown{};
        boxShown = wizard.started() &&
                   wizard.waitFor([&] { return (shown = visibleWindowOf(wizard.pid(), L"#32770")).found != nullptr; },
                                  30s);
        pageShown = wizard.everVisible();
        if (shown.found) PostMessageW(shown.found, WM_COMMAND, IDOK, 0);
        wizardCode = wizard.waitForExit();
    }
    CloseHandle(squatter);
    if (namespaces) {
        EXPECT_EQ(outcome.exitCode, std::optional<DWORD>(0)) << outcome.output;
        return;
    }
    EXPECT_EQ(outcome.exitCode, std::optional<DWORD>(1603)) << outcome.output;
    EXPECT_NE(outcome.output.find("A program of another user holds the name"), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("Another copy"), std::string::npos) << outcome.output;
    EXPECT_TRUE(scriptStarts().empty());
    EXPECT_TRUE(boxShown) << "a message box";
    EXPECT_FALSE(pageShown) << "no wizard page";
    EXPECT_EQ(wizardCode, std::optional<DWORD>(1));
}

}  // namespace
