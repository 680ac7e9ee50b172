#include <gtest/gtest.h>
#include <windows.h>

#include <sddl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e_environment.h"
#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kKey[] = "kv-9f3c-77ab-e2e1";
constexpr char kDomain[] = "acme.pbx.kavro.example";

struct VisibleSearch {
    DWORD pid;
    const wchar_t* onlyClass = nullptr;  // any class when null
    HWND found = nullptr;
    std::wstring className;
};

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
    EnumWindows(findVisible, reinterpret_cast<LPARAM>(&search));
    return search;
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Unattended : public ::testing::Test {
protected:
    void SetUp() override {
        e2e::standIns().clear();
        e2e::standIns().scenario("NET", "");
        folder_ = e2e::tempFolder() / "unattended";
        std::error_code error;
        fs::remove_all(folder_, error);
        fs::create_directories(folder_);
        keyFile_ = folder_ / "key.txt";
        // The key with blanks around it and a second line that is not used.
        std::ofstream(keyFile_, std::ios::binary) << "  " << kKey << " \r\nsecond line\r\n";
        logFile_ = folder_ / "setup.log";
    }
    void TearDown() override {
        e2e::standIns().scenario("SCRIPT", "");
        e2e::standIns().scenario("NET", "");
        std::error_code error;
        fs::remove_all(folder_, error);
    }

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
                                      keyFile_.wstring(), L"--log", logFile_.wstring()};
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

    fs::path folder_;
    fs::path keyFile_;
    fs::path logFile_;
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

TEST_F(Unattended, SuccessReportsEveryLineAndStatusKeepsTheKeyOutOfThemAndEndsWithZero) {
    e2e::standIns().scenario("SCRIPT", "key-file\nout [INFO] Registering the service\n"
                                       "out [OK] Service KavroProxy is running\nexit 0\n");
    Outcome outcome = run(arguments());
    ASSERT_EQ(outcome.exitCode, std::optional<DWORD>(0)) << outcome.output;
    EXPECT_FALSE(outcome.windowShown);
    for (const char* line : {"[INFO] Registering the service", "[OK] Service KavroProxy is running",
                             "Status: Copying files", "Status: Installation complete"}) {
        EXPECT_NE(outcome.output.find(line), std::string::npos) << line << "\n" << outcome.output;
    }
    const std::string log = readText(logFile_);
    EXPECT_NE(log.find("[OK] Service KavroProxy is running\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Status: Copying files\xE2\x80\xA6"), std::string::npos) << "UTF-8 in the log:\n" << log;
    EXPECT_EQ(outcome.output.find(kKey), std::string::npos);
    EXPECT_EQ(log.find(kKey), std::string::npos);

    auto starts = scriptStarts();
    ASSERT_EQ(starts.size(), 1u);
    // The key reaches the script in a file of its own, never on its
    // command line, and that file is gone once the run has ended.
    for (const std::string& argument : starts[0]) EXPECT_EQ(argument.find(kKey), std::string::npos) << argument;
    auto key = std::find(starts[0].begin(), starts[0].end(), "-AuthKeyFile");
    ASSERT_NE(key, starts[0].end());
    ASSERT_NE(key + 1, starts[0].end());
    EXPECT_FALSE(fs::exists(fs::u8path(key[1]))) << key[1];
    EXPECT_EQ(keyReadBy(outcome.output), hexOf(kKey))
        << "the script read the first line of the file, trimmed\n" << outcome.output;
    EXPECT_TRUE(fs::exists(keyFile_)) << "kept without --delete-key-file";
}

TEST_F(Unattended, FailureEndsWithOneAndTheScriptsReason) {
    e2e::standIns().scenario("SCRIPT", "out [FAIL] Port 5060 is already in use\nexit 1\n");
    Outcome outcome = run(arguments());
    EXPECT_EQ(outcome.exitCode, std::optional<DWORD>(1));
    EXPECT_NE(outcome.output.find("Port 5060 is already in use"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("Status: Installation failed"), std::string::npos) << outcome.output;
}

TEST_F(Unattended, DeclinedApprovalEndsWith1223) {
    e2e::standIns().scenario("SCRIPT", "exit 1223\n");
    Outcome outcome = run(arguments());
    EXPECT_EQ(outcome.exitCode, std::optional<DWORD>(1223));
    EXPECT_NE(outcome.output.find("Administrator approval was declined"), std::string::npos) << outcome.output;
}

TEST_F(Unattended, DeleteKeyFileRemovesTheFileAfterReadingIt) {
    e2e::standIns().scenario("SCRIPT", "exit 0\n");
    Outcome outcome = run(arguments({L"--Delete-Key-File"}));
    EXPECT_EQ(outcome.exitCode, std::optional<DWORD>(0)) << outcome.output;
    EXPECT_FALSE(fs::exists(keyFile_));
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
    std::ofstream(folder_ / "empty.txt", std::ios::binary) << "\r\nsecond line\r\n";
    std::ofstream(folder_ / "short.txt", std::ios::binary) << "abc\r\n";
    std::ofstream(folder_ / "with-zero.txt", std::ios::binary) << std::string("kv-1234\0" "5678-abcd\r\n", 19);
    // A second name of a file that Setup was not given.
    std::ofstream(folder_ / "victim.txt", std::ios::binary) << "kv-victim-1234\r\n";
    const fs::path linked = folder_ / "linked.txt";
    ASSERT_TRUE(CreateHardLinkW(linked.c_str(), (folder_ / "victim.txt").c_str(), nullptr));
    const std::wstring key = keyFile_.wstring();
    struct Case {
        const char* name;
        std::vector<std::wstring> arguments;
        const char* message;
    } cases[] = {
        {"no domain", {L"/quiet", L"--auth-key-file", key}, "--pbx-domain is missing"},
        {"no key file", {L"/quiet", L"--pbx-domain", L"acme.pbx.kavro.example"}, "--auth-key-file is missing"},
        {"option without value", {L"/quiet", L"--auth-key-file", key, L"--pbx-domain"}, "needs a value"},
        {"unknown option", {L"/quiet", L"--pbx-domain", L"a.b", L"--auth-key-file", key, L"--force"},
         "Unknown argument: --force"},
        {"key on the command line", {L"/quiet", L"--pbx-domain", L"a.b", L"--auth-key", L"kv-secret-1"},
         "not accepted on the command line"},
        {"invalid domain", {L"/quiet", L"--pbx-domain", L"acme", L"--auth-key-file", key}, "valid domain"},
        {"key file missing", {L"/quiet", L"--pbx-domain", L"a.b", L"--auth-key-file", (folder_ / "none.txt").wstring()},
         "Cannot read the auth key file"},
        {"key file empty", {L"/quiet", L"--pbx-domain", L"a.b", L"--auth-key-file", (folder_ / "empty.txt").wstring()},
         "has no key on its first line"},
        {"key too short", {L"/quiet", L"--pbx-domain", L"a.b", L"--auth-key-file", (folder_ / "short.txt").wstring()},
         "Auth key: "},
        {"NUL inside the key", {L"/quiet", L"--pbx-domain", L"a.b", L"--auth-key-file", (folder_ / "with-zero.txt").wstring()},
         "Auth key: "},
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
        EXPECT_FALSE(outcome.windowShown);
        EXPECT_TRUE(scriptStarts().empty());
    }
    EXPECT_TRUE(fs::exists(folder_ / "victim.txt")) << "deleted through a second name";
    EXPECT_TRUE(fs::exists(linked));
}

TEST_F(Unattended, HelpPrintsTheUsageAndEndsWithZero) {
    for (const wchar_t* option : {L"/?", L"--HELP"}) {
        Outcome outcome = run({option});
        EXPECT_EQ(outcome.exitCode, std::optional<DWORD>(0));
        EXPECT_NE(outcome.output.find("Usage: kavro_tunnel.exe /quiet --pbx-domain"), std::string::npos)
            << outcome.output;
        EXPECT_FALSE(outcome.windowShown);
    }
}

TEST_F(Unattended, WithoutAdministratorRightsEndsWith740WithoutAPromptOrHandOver) {
    if (!e2e::currentTokenIsElevated()) GTEST_SKIP() << "needs an elevated token to derive the limited one from";
    e2e::standIns().scenario("NET", "exit 2\n");
    e2e::standIns().scenario("SCRIPT", "exit 0\n");
    Outcome outcome = run(arguments(), {.limitedToken = true});
    EXPECT_EQ(outcome.exitCode, std::optional<DWORD>(740));
    EXPECT_NE(outcome.output.find("needs administrator rights"), std::string::npos) << outcome.output;
    for (auto& start : e2e::standIns().starts()) {
        EXPECT_NE(start.front(), "powershell") << "no hand-over and no script run";
    }
}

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
    EXPECT_EQ(second.exitCode, std::optional<DWORD>(1));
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
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    alignas(TOKEN_USER) unsigned char buffer[256] = {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size);
    CloseHandle(token);
    LPWSTR user = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &user));
    const std::wstring sddl = L"O:" + std::wstring(user) + L"D:(A;;GA;;;WD)";
    LocalFree(user);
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
    EXPECT_EQ(outcome.exitCode, std::optional<DWORD>(1)) << outcome.output;
    EXPECT_NE(outcome.output.find("A program of another user holds the name"), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("Another copy"), std::string::npos) << outcome.output;
    EXPECT_TRUE(scriptStarts().empty());
    EXPECT_TRUE(boxShown) << "a message box";
    EXPECT_FALSE(pageShown) << "no wizard page";
    EXPECT_EQ(wizardCode, std::optional<DWORD>(1));
}

}  // namespace
