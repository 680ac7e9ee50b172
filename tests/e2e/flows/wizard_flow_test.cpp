// The whole wizard, driven in its real window as a person drives it: the
// pointer and the keyboard through the X server, what is on the page read
// through the accessibility objects a screen reader reads, and the install
// script played by the stand-in for powershell.exe.

#include <gtest/gtest.h>
#include <windows.h>
// (after windows.h, which it needs)
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../e2e_environment.h"
#include "wizard_driver.h"
#include "x_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::WizardDriver;

// The happy path types this in two pieces, "acme" and ".pbx.kavro.example", and the wizard's hint
// quotes the same domain, so a change here has to be made there too.
constexpr char kDomain[] = "acme.pbx.kavro.example";
// The happy path types the first seven characters as a literal and the rest with substr(7), so the
// beginning must stay in step with that literal.
constexpr char kKey[] = "kv-9f3c-77ab-e2e1-4d0f";
// Names are compared byte for byte, so both spaces and the UTF-8 bytes at the end are part of the
// match.
constexpr char kInstall[] = "Install  \xE2\x86\x92";
constexpr wchar_t kInstallFolder[] = L"C:\\KavroProxy";
constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";

// Events the scripts below wait for, so that a test can look at the page
// between two steps of the script.
constexpr char kMore[] = "kavro-e2e-flow-more";
constexpr char kLast[] = "kavro-e2e-flow-last";

// Binary mode keeps line ends as they are, so two files can be compared byte for byte. A file that
// cannot be opened reads as an empty string, which is why the caller checks that it exists first.
std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// std::stoi stops at the first character that is no digit, so "22%" and "22" both give 22. A
// missing bar or an empty value gives -1, which no expected percentage equals, so a wait simply
// goes on.
int percent(const std::optional<e2e::AccessibleItem>& bar) {
    return bar && !bar->value.empty() ? std::stoi(bar->value) : -1;
}

// A missing list and an empty one both give no names, so a caller that needs a line has to wait
// for it or check the list itself.
std::vector<std::string> lineNames(const std::optional<e2e::AccessibleItem>& list) {
    std::vector<std::string> names;
    if (list)
        for (const auto& item : list->items) names.push_back(item.name);
    return names;
}

// Matches a part of a line: "Registering the service" is found in "[INFO] Registering the
// service".
bool contains(const std::vector<std::string>& names, const std::string& text) {
    return std::any_of(names.begin(), names.end(), [&](const auto& name) { return name.find(text) != std::string::npos; });
}

// Compares image names without regard to case and stops at the first match. A snapshot that cannot
// be taken counts as "not running", so a loop waiting for the process to end does not hang on it.
bool processRuns(const wchar_t* image) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    // The first member is the structure's size, which Process32FirstW requires to be set before
    // the call.
    PROCESSENTRY32W entry{sizeof(entry)};
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
        found = _wcsicmp(entry.szExeFile, image) == 0;
    CloseHandle(snapshot);
    return found;
}

// The script of a successful installation, in three steps that each wait
// for the test: a console and a log line; thirty plain lines and a step
// (more than the log view shows at once); the last step.
std::string threeStepSuccess() {
    // The doubled backslashes leave the characters \r\n in the script's text, as line ends for the
    // log, while the real newline ends the command.
    std::string script = "out [INFO] Checking the payload files\n"
                         "log [INFO] Writing the tunnel settings\\r\\n\n";
    script += "wait " + std::string(kMore) + "\n";
    // The thirty detail lines and the [OK] line belong to a single log command, as no real newline
    // stands between them; they all follow the first release.
    script += "log ";
    for (int i = 1; i <= 30; ++i) script += "  detail " + std::to_string(i) + "\\r\\n";
    script += "[OK] Service KavroProxy registered\\r\\n\n";
    script += "wait " + std::string(kLast) + "\n";
    script += "log [OK] Service KavroProxy is running\\r\\n\nexit 0\n";
    return script;
}

class WizardFlow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!e2e::x_display::available())
            GTEST_SKIP() << "needs Wine's X display with xdotool and ImageMagick's import";
        // The reader talks to IAccessible objects on this thread, so COM has to be set up here
        // before a test creates its WizardDriver.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // Noted before a wizard runs, because an installation creates the folder; TearDown()
        // deletes it only when this is false.
        _hadInstallFolder = fs::exists(kInstallFolder);
        e2e::standIns().clear();
        e2e::standIns().scenario("NET", "");
        // The default for tests that do not care about the script or never reach it; the others
        // set their own before they press Next.
        e2e::standIns().scenario("SCRIPT", "exit 0\n");
        for (const char* name : {kMore, kLast}) {
            std::wstring wide(name, name + std::char_traits<char>::length(name));
            // Auto-reset and not signalled at first: one release lets exactly one wait through,
            // and a release that comes before the script waits is not lost.
            _events.push_back(CreateEventW(nullptr, FALSE, FALSE, wide.c_str()));
        }
    }

    // The order matters: the script is let go, then given time to end, and only then are its
    // events closed and its files removed. A script that is still running could otherwise leak
    // into the next test or keep files in the folder in use.
    void TearDown() override {
        // A script still waiting for a step goes on and ends.
        for (HANDLE event : _events) {
            SetEvent(event);
        }
        // Bounded, so that a script that hangs costs 20 s and not the whole test run.
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (processRuns(L"powershell.exe") && std::chrono::steady_clock::now() < deadline) Sleep(100);
        for (HANDLE event : _events) CloseHandle(event);
        e2e::standIns().scenario("SCRIPT", "");
        if (!_hadInstallFolder) {
            // With an error_code remove_all() does not throw, so a file that is still in use does
            // not turn a passed test into a failed one.
            std::error_code error;
            fs::remove_all(kInstallFolder, error);
        }
    }

    // Needs the event to exist already, which SetUp() sees to. The name is plain ASCII, so
    // widening it character by character is enough.
    static void release(const char* name) {
        std::wstring wide(name, name + std::char_traits<char>::length(name));
        HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, wide.c_str());
        SetEvent(event);
        CloseHandle(event);
    }

    // Welcome → Install → both fields typed with the pointer and keyboard.
    static void fillDetails(WizardDriver& wizard) {
        // A failed ASSERT returns from this helper only, not from the test, so each caller checks
        // HasFatalFailure() right after the call.
        ASSERT_TRUE(wizard.clickButton(kInstall)) << wizard.screen();
        ASSERT_TRUE(wizard.waitForPage(e2e::kDetailsTitle)) << wizard.screen();
        // The keys go to whatever has the focus, so each field is clicked before its text is
        // typed.
        ASSERT_TRUE(wizard.click(ROLE_SYSTEM_TEXT, "PBX Domain")) << wizard.screen();
        e2e::x_display::type(kDomain);
        ASSERT_TRUE(wizard.click(ROLE_SYSTEM_TEXT, "Tunnel Auth Key")) << wizard.screen();
        e2e::x_display::type(kKey);
        // The input is handled by the program in its own time, so Next is waited for instead of
        // being checked at once.
        ASSERT_TRUE(wizard.waitFor([&] { return wizard.enabled("Next"); })) << wizard.screen();
    }

    // The finish page's failure form; its message as a reader hears it.
    static std::string failureMessage(WizardDriver& wizard) {
        EXPECT_TRUE(wizard.waitForPage(e2e::kFailureHeading, 60s)) << wizard.screen();
        // Everything is taken from one read, so the heading and the item after it belong to the
        // same state of the page.
        auto items = wizard.reader().read();
        // The heading as shown (the page's alert has the same name).
        auto heading = std::find_if(items.begin(), items.end(), [](const auto& item) {
            return item.role == ROLE_SYSTEM_STATICTEXT && item.name == e2e::kFailureHeading;
        });
        // The message is the object right after the heading in reading order, so something placed
        // between the two would be returned in its stead. Without a heading, or with nothing
        // behind it, the result is empty and the caller's comparison fails.
        return heading != items.end() && heading + 1 != items.end() ? heading[1].name : std::string();
    }

    // The start of the install script as the stand-in recorded it.
    static std::vector<std::vector<std::string>> scriptStarts() {
        // Each start is a list with the program's name first and its arguments after it.
        // PowerShell starts without -File are left out, so the counts in the tests are counts of
        // script runs.
        std::vector<std::vector<std::string>> found;
        for (auto& start : e2e::standIns().starts())
            if (start.front() == "powershell" && std::find(start.begin(), start.end(), "-File") != start.end())
                found.push_back(start);
        return found;
    }

    // Keeps the named events alive for the length of a test: a named event vanishes with its last
    // handle, and release() could then no longer open it.
    std::vector<HANDLE> _events;
    bool _hadInstallFolder = false;
};

// --- the happy path at both densities ---------------------------------------

class HappyPath : public WizardFlow, public ::testing::WithParamInterface<unsigned> {};

// Runs once for each density in the list below the test, from the welcome page to the exit code
// and the files left on disk.
TEST_P(HappyPath, InstallsWithThePointerAndEndsWithZero) {
    const unsigned dpi = GetParam();
    kavro_test::ScopedRegistryValue logPixels{kDesktopKey, L"LogPixels"};
    // Set before the wizard is created, since the driver waits for a window prepared at this very
    // density. The guard is declared first and therefore outlives the program.
    logPixels.setDword(dpi);
    e2e::standIns().scenario("SCRIPT", threeStepSuccess());

    WizardDriver wizard(dpi);
    // Stops here on a failed start, because the calls below go through a reader that may not exist
    // then.
    ASSERT_TRUE(wizard.ready()) << wizard.failure();
    EXPECT_TRUE(wizard.button("Cancel").has_value()) << wizard.screen();
    wizard.screenshot("welcome");

    // Details: nothing to complain about before the first edit, and Next
    // follows both fields.
    ASSERT_TRUE(wizard.clickButton(kInstall)) << wizard.screen();
    ASSERT_TRUE(wizard.waitForPage(e2e::kDetailsTitle)) << wizard.screen();
    // A snapshot from before the first edit; later checks use fieldNow(), which reads the field
    // again each time.
    auto domain = wizard.field("PBX Domain");
    ASSERT_TRUE(domain) << wizard.screen();
    ASSERT_TRUE(wizard.field("Tunnel Auth Key")) << wizard.screen();
    // Checked before any click, so it shows where the page itself puts the focus.
    EXPECT_TRUE(domain->focused()) << "typing goes into the domain first";
    EXPECT_EQ(domain->description, "");
    EXPECT_EQ(wizard.fieldNow("Tunnel Auth Key").description, "");
    EXPECT_TRUE(wizard.disabled("Next"));
    wizard.screenshot("details");

    ASSERT_TRUE(wizard.click(ROLE_SYSTEM_TEXT, "PBX Domain"));
    e2e::x_display::type("acme");
    // The hint is waited for because the program checks the text after the keys have arrived, not
    // within the call that types them.
    EXPECT_TRUE(wizard.waitFor([&] {
        return wizard.fieldNow("PBX Domain").description == "Enter a valid domain, e.g. acme.pbx.kavro.example";
    })) << wizard.screen();
    EXPECT_EQ(wizard.fieldNow("Tunnel Auth Key").description, "") << "the key has not been edited";
    e2e::x_display::type(".pbx.kavro.example");
    EXPECT_TRUE(wizard.waitFor([&] { return wizard.fieldNow("PBX Domain").value == kDomain; })) << wizard.screen();
    EXPECT_EQ(wizard.fieldNow("PBX Domain").description, "");
    // A valid domain alone is not enough: the key is still empty.
    EXPECT_TRUE(wizard.disabled("Next"));

    ASSERT_TRUE(wizard.click(ROLE_SYSTEM_TEXT, "Tunnel Auth Key"));
    e2e::x_display::type("kv-9f3c");
    EXPECT_TRUE(wizard.waitFor([&] {
        return wizard.fieldNow("Tunnel Auth Key").description == "Auth key looks too short \xE2\x80\x94 paste the full key";
    })) << wizard.screen();
    EXPECT_TRUE(wizard.disabled("Next"));
    // Continues behind the seven characters typed above, so that the field ends up holding the
    // whole key.
    e2e::x_display::type(std::string(kKey).substr(7));
    ASSERT_TRUE(wizard.waitFor([&] { return wizard.enabled("Next"); })) << wizard.screen();
    auto key = wizard.fieldNow("Tunnel Auth Key");
    EXPECT_TRUE(key.isProtected());
    // Being marked as protected is not enough; the value itself must be refused too. On the
    // failure page's way back, the same read succeeds once the key is shown.
    EXPECT_EQ(key.valueResult, E_ACCESSDENIED) << "the hidden key is never read out";
    EXPECT_EQ(key.description, "");
    wizard.screenshot("details_typed");

    // Progress: lines arrive while the script runs, the bar moves, and the
    // newest line stays in view.
    ASSERT_TRUE(wizard.clickButton("Next"));
    ASSERT_TRUE(wizard.waitForPage(e2e::kProgressTitle)) << wizard.screen();
    EXPECT_TRUE(wizard.disabled("Cancel"));
    // Both lambdas read the window anew on each call, which makes them usable inside a wait; a
    // stored item would never change.
    auto log = [&] { return wizard.find(ROLE_SYSTEM_LIST, "Installation log"); };
    auto progress = [&] { return percent(wizard.find(ROLE_SYSTEM_PROGRESSBAR, "Installation progress")); };
    // One line comes from standard output and the other from the log file, so both sources have to
    // reach the list.
    ASSERT_TRUE(wizard.waitFor([&] {
        auto lines = lineNames(log());
        return contains(lines, "[INFO] Checking the payload files") && contains(lines, "[INFO] Writing the tunnel settings");
    })) << wizard.screen();
    // Two tagged lines have arrived: 10 + 2 × 6 = 22. The script now waits for kMore, so the bar
    // has no reason to move past this value while it is being checked.
    EXPECT_TRUE(wizard.waitFor([&] { return progress() == 22; })) << "10% running, and 6% for each step";
    const int first = progress();

    release(kMore);
    // Compares the last line exactly. As it is the end of the block, the lines before it have been
    // taken in by then.
    ASSERT_TRUE(wizard.waitFor([&] {
        auto lines = lineNames(log());
        return !lines.empty() && lines.back() == "[OK] Service KavroProxy registered";
    })) << wizard.screen();
    // One more tagged line has come in, so the bar must have moved; how far is left open.
    EXPECT_GT(progress(), first);
    {
        auto list = log();
        ASSERT_TRUE(list && !list->items.empty());
        // Both rectangles are in screen pixels and come from the same read, so they can be
        // compared directly; the lower edge is allowed one pixel of slack.
        const RECT& last = list->items.back().rect;
        EXPECT_GE(last.top, list->rect.top);
        EXPECT_LE(last.bottom, list->rect.bottom + 1) << "the newest line is in view";
        auto names = lineNames(list);
        // Counts exact matches, since contains() would also find "  detail 1" in "  detail 10" to
        // "  detail 19", which may still be in view.
        EXPECT_EQ(std::count(names.begin(), names.end(), "  detail 1"), 0) << "the first lines scrolled out of view";
    }
    wizard.screenshot("progress");

    // The end: full bar and the closing status for about two seconds.
    release(kLast);
    // Both conditions are tested in one wait because this state is passing: looked at one after
    // the other, the second might already be gone.
    ASSERT_TRUE(wizard.waitFor([&] { return progress() == 100 && wizard.showsText("Installation complete"); }, 60s))
        << wizard.screen();
    const auto complete = std::chrono::steady_clock::now();
    ASSERT_TRUE(wizard.waitForPage(e2e::kSuccessHeading)) << wizard.screen();
    // A loose bound on purpose of the two seconds: the clock starts when the full bar is noticed,
    // not when it appears, and waitForPage() adds its own 350 ms at the end.
    EXPECT_GE(std::chrono::steady_clock::now() - complete, 1s) << "the complete bar stays for about two seconds";
    EXPECT_TRUE(wizard.shows(ROLE_SYSTEM_GRAPHIC, "Success"));
    wizard.screenshot("finish_success");

    ASSERT_TRUE(wizard.clickButton("Finish"));
    // Compared as an optional, so a program that is still running, which gives no value, is not
    // mistaken for one that ended with 0.
    EXPECT_EQ(wizard.program().waitForExit(), std::optional<DWORD>(0));

    // The four payload files were staged, as shipped, and the script got
    // exactly its ten arguments, the key in a file of its own.
    const fs::path payload = e2e::distFolder() / "data" / "bundle" / "assets" / "payload";
    for (const char* file : {"sipproxy.exe", "nssm.exe", "install-offline.ps1", "run-elevated.ps1"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(fs::exists(fs::path(kInstallFolder) / file));
        // Compared inside EXPECT_TRUE, so a mismatch does not print the contents of both files.
        EXPECT_TRUE(readText(fs::path(kInstallFolder) / file) == readText(payload / file));
    }
    auto starts = scriptStarts();
    ASSERT_EQ(starts.size(), 1u);
    // The program's name and ten arguments make eleven entries; asserted first because entry 10 is
    // used below.
    ASSERT_EQ(starts[0].size(), 11u);
    // The last entry is taken from the recorded start itself, so this comparison says nothing
    // about the key file's path; the check after it looks for "\kavro-key-" in that path.
    const std::vector<std::string> expected{"powershell",
                                            "-NoProfile",
                                            "-NonInteractive",
                                            "-ExecutionPolicy",
                                            "Bypass",
                                            "-File",
                                            "C:\\KavroProxy\\run-elevated.ps1",
                                            "-PbxDomain",
                                            kDomain,
                                            "-AuthKeyFile",
                                            starts[0][10]};
    EXPECT_EQ(starts[0], expected);
    EXPECT_NE(starts[0][10].find("\\kavro-key-"), std::string::npos) << starts[0][10];
    // The key must not show up inside any argument, not just as an argument of its own.
    for (const std::string& argument : starts[0]) EXPECT_EQ(argument.find(kKey), std::string::npos) << argument;
}

// Names the instances by their density, so that the test names end in /96 and /144.
INSTANTIATE_TEST_SUITE_P(AtDpi, HappyPath, ::testing::Values(96u, 144u),
                         [](const auto& info) { return std::to_string(info.param); });

// --- failures ---------------------------------------------------------------

TEST_F(WizardFlow, AFailureShowsTheLastReasonInRedAndBackRetriesWithAFreshLog) {
    // Two [FAIL] lines are written and only the later one is expected as the reason, without its
    // tag.
    e2e::standIns().scenario("SCRIPT", "out [INFO] Registering the service\n"
                                       "log [FAIL] Port 5060 is already in use\\r\\n"
                                       "[FAIL] The Kavro Proxy service did not start\\r\\n\n"
                                       "exit 1\n");
    WizardDriver wizard;
    ASSERT_TRUE(wizard.ready()) << wizard.failure();
    fillDetails(wizard);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(wizard.clickButton("Next"));

    EXPECT_EQ(failureMessage(wizard), "The Kavro Proxy service did not start");
    EXPECT_TRUE(wizard.shows(ROLE_SYSTEM_GRAPHIC, "Error"));
    EXPECT_TRUE(wizard.showsText("C:\\KavroProxy\\logs\\service.log")) << wizard.screen();
    wizard.screenshot("finish_failure");

    // The reason is drawn in the error red, the path is not.
    auto reddish = [](std::uint32_t rgb) {
        // The shifts bind tighter than the &, so each part is a single byte: 0xC42B1C gives r 196,
        // g 43 and b 28, which counts as red.
        int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
        return r > 170 && g < 110 && b < 120;
    };
    // Gives -1 when the text is not found or its pixels cannot be grabbed, so the check for
    // exactly 0 on the path cannot pass on a text that is not there.
    auto redPixels = [&](const std::string& text) {
        auto item = wizard.find(ROLE_SYSTEM_STATICTEXT, text);
        auto pixels = item ? e2e::x_display::grab(item->rect) : std::nullopt;
        return pixels ? std::count_if(pixels->rgb.begin(), pixels->rgb.end(), reddish) : -1;
    };
    EXPECT_GT(redPixels("The Kavro Proxy service did not start"), 20);
    EXPECT_EQ(redPixels("C:\\KavroProxy\\logs\\service.log"), 0);

    // Back: empty fields (the key shown to check), then a second run whose
    // log holds only its own lines.
    ASSERT_TRUE(wizard.clickButton("Back"));
    ASSERT_TRUE(wizard.waitForPage(e2e::kDetailsTitle)) << wizard.screen();
    EXPECT_EQ(wizard.fieldNow("PBX Domain").value, "");
    EXPECT_TRUE(wizard.disabled("Next"));
    ASSERT_TRUE(wizard.clickButton("Show key"));
    // The button changes its name with the state, so "Hide key" tells that the key is now
    // readable.
    ASSERT_TRUE(wizard.waitFor([&] { return wizard.button("Hide key").has_value(); })) << wizard.screen();
    // The value can be read only while the key is shown; a hidden key answers E_ACCESSDENIED, and
    // its emptiness could not be checked.
    EXPECT_EQ(wizard.fieldNow("Tunnel Auth Key").valueResult, S_OK);
    EXPECT_EQ(wizard.fieldNow("Tunnel Auth Key").value, "");

    // Replaced after the first run has ended and before Next is pressed again. The wait holds the
    // progress page open while its log is examined.
    e2e::standIns().scenario("SCRIPT", "log [INFO] Second attempt\\r\\n\nwait " + std::string(kMore) +
                                           "\nlog [OK] Service KavroProxy is running\\r\\n\nexit 0\n");
    ASSERT_TRUE(wizard.click(ROLE_SYSTEM_TEXT, "PBX Domain"));
    e2e::x_display::type(kDomain);
    ASSERT_TRUE(wizard.click(ROLE_SYSTEM_TEXT, "Tunnel Auth Key"));
    e2e::x_display::type(kKey);
    ASSERT_TRUE(wizard.waitFor([&] { return wizard.enabled("Next"); })) << wizard.screen();
    ASSERT_TRUE(wizard.clickButton("Next"));
    ASSERT_TRUE(wizard.waitForPage(e2e::kProgressTitle)) << wizard.screen();
    std::vector<std::string> lines;
    // Keeps the lines of the last poll, so the two checks after it look at the very read that
    // contained the new line.
    ASSERT_TRUE(wizard.waitFor([&] {
        lines = lineNames(wizard.find(ROLE_SYSTEM_LIST, "Installation log"));
        return contains(lines, "[INFO] Second attempt");
    })) << wizard.screen();
    EXPECT_FALSE(contains(lines, "Port 5060")) << wizard.screen();
    EXPECT_FALSE(contains(lines, "Registering the service")) << wizard.screen();
    release(kMore);
    ASSERT_TRUE(wizard.waitForPage(e2e::kSuccessHeading, 60s)) << wizard.screen();
    ASSERT_TRUE(wizard.clickButton("Finish"));
    EXPECT_EQ(wizard.program().waitForExit(), std::optional<DWORD>(0));
    // Both attempts are counted, as the recorded starts are not cleared between them.
    EXPECT_EQ(scriptStarts().size(), 2u);
}

// The second case writes a [FAIL] line and still expects the approval text, so exit code 1223 wins
// over a reason from the script. In the first case there is no tagged reason, and the general text
// has to appear instead of the last plain line.
TEST_F(WizardFlow, FailuresWithoutAReasonDeclinedOrWithoutPowerShellSaySoAndCloseEndsWithOne) {
    struct Case {
        const char* name;
        const char* script;  // none: no powershell.exe at all
        const char* message;
        unsigned dpi;
    } cases[] = {
        {"no [FAIL] line", "out [INFO] Registering the service\nout something went wrong\nexit 1\n",
         "Setup failed. Check the log for details.", 144},
        {"approval declined", "out [FAIL] Approval was not given\nexit 1223\n",
         "Administrator approval was declined. Setup needs it to register the Kavro Proxy service \xE2\x80\x94 "
         "choose Yes on the Windows prompt and retry.",
         96},
        {"PowerShell missing", nullptr, "Could not start PowerShell. Ensure Windows PowerShell is installed.", 96},
    };
    kavro_test::ScopedRegistryValue logPixels{kDesktopKey, L"LogPixels"};
    // Each round starts a program of its own and waits for it to exit, so the rounds do not share
    // a window.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logPixels.setDword(c.dpi);
        e2e::standIns().scenario("SCRIPT", c.script ? c.script : "");
        // Lives until the end of the round. It is declared before the wizard and thus released
        // after it, so PowerShell stays out of reach for the whole run of the program.
        auto hidden = c.script ? nullptr : e2e::standIns().withoutPowerShell();
        WizardDriver wizard(c.dpi);
        ASSERT_TRUE(wizard.ready()) << wizard.failure();
        fillDetails(wizard);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(wizard.clickButton("Next"));
        EXPECT_EQ(failureMessage(wizard), c.message) << wizard.screen();
        // Only the 144 case takes a picture: the file would be finish_failure_144.png, while
        // finish_failure_96.png comes from the test before.
        if (c.dpi != 96) wizard.screenshot("finish_failure");
        ASSERT_TRUE(wizard.clickButton("Close"));
        EXPECT_EQ(wizard.program().waitForExit(), std::optional<DWORD>(1));
    }
}

// Lines of ten megabytes, on standard output and in the log: the window
// stays up, each row and the reason show their first 4,096 characters and
// "…", and the log file keeps the whole line.
TEST_F(WizardFlow, TenMegabyteLinesShowTheirStartAndTheWindowLives) {
    const std::string huge(10'000'000, 'x');
    // The log line has " end" after the x's, so a message that showed the line's end instead of
    // its start would not match.
    e2e::standIns().scenario("SCRIPT", "out [INFO] " + huge + "\nlog [FAIL] " + huge + " end\\r\\n\nexit 1\n");
    WizardDriver wizard;
    ASSERT_TRUE(wizard.ready()) << wizard.failure();
    fillDetails(wizard);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(wizard.clickButton("Next"));
    // The tag is not part of the count: 4,096 x's and the three bytes of the ellipsis, 4,099 bytes
    // in all.
    EXPECT_EQ(failureMessage(wizard), std::string(4096, 'x') + "\xE2\x80\xA6") << wizard.screen();
    wizard.screenshot("finish_failure_long_line");
    ASSERT_TRUE(wizard.clickButton("Close"));
    EXPECT_EQ(wizard.program().waitForExit(), std::optional<DWORD>(1));
}

// --- ways out -----------------------------------------------------------------

TEST_F(WizardFlow, CancelAndClosingTheWindowBeforeAnInstallEndWithOne) {
    struct Case {
        const char* name;
        bool onDetails;
        bool closeWindow;  // Alt+F4 instead of Cancel
    } cases[] = {
        {"Cancel on the welcome page", false, false},
        {"Cancel on the details page", true, false},
        {"closing the window on the welcome page", false, true},
    };
    // No case gets as far as pressing Next on the details page, so the script must not have been
    // started by any of them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WizardDriver wizard;
        ASSERT_TRUE(wizard.ready()) << wizard.failure();
        if (c.onDetails) {
            fillDetails(wizard);
            if (HasFatalFailure()) return;
        }
        // The key combination goes to the window that has the focus, whereas Cancel is looked up
        // and clicked.
        if (c.closeWindow) {
            e2e::x_display::key("alt+F4");
        } else {
            ASSERT_TRUE(wizard.clickButton("Cancel")) << wizard.screen();
        }
        EXPECT_EQ(wizard.program().waitForExit(), std::optional<DWORD>(1));
    }
    // Checked once for all rounds, since starts add up over the test.
    EXPECT_TRUE(scriptStarts().empty());
}

TEST_F(WizardFlow, TheWindowCannotBeClosedDuringAnInstallAndClosingItAfterSuccessEndsWithZero) {
    e2e::standIns().scenario("SCRIPT", "log [INFO] Registering the service\\r\\n\nwait " + std::string(kMore) +
                                           "\nlog [OK] Service KavroProxy is running\\r\\n\nexit 0\n");
    WizardDriver wizard;
    ASSERT_TRUE(wizard.ready()) << wizard.failure();
    fillDetails(wizard);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(wizard.clickButton("Next"));
    // Waits for a line of the script, so that Alt+F4 is sent when the installation is known to be
    // running and held at its wait.
    ASSERT_TRUE(wizard.waitFor([&] {
        return contains(lineNames(wizard.find(ROLE_SYSTEM_LIST, "Installation log")), "Registering the service");
    })) << wizard.screen();

    e2e::x_display::key("alt+F4");
    // No exit code within 3 s means that the program is still there; this check takes the full 3 s
    // when it passes.
    EXPECT_FALSE(wizard.program().waitForExit(3s).has_value()) << "closing is refused while installing";
    EXPECT_TRUE(wizard.showsText(e2e::kProgressTitle)) << wizard.screen();

    release(kMore);
    ASSERT_TRUE(wizard.waitForPage(e2e::kSuccessHeading, 60s)) << "the install went on: " << wizard.screen();
    e2e::x_display::key("alt+F4");
    // The same keys that were refused a moment ago now end the program, and closing counts as
    // success, as Finish does.
    EXPECT_EQ(wizard.program().waitForExit(), std::optional<DWORD>(0));
}

// --- the keyboard alone -------------------------------------------------------

// Enter and Escape as in Windows dialogs, Tab between controls, and what a
// screen reader in another process hears on the way: each page's title
// before its focused control, the status line's changes without the focus
// moving, and the outcome on the finish page.
TEST_F(WizardFlow, TheKeyboardAloneInstallsWithEnterAndEscapeAndAReaderHearsEachPageAndStatus) {
    e2e::standIns().scenario("SCRIPT", "log [INFO] Registering the service\\r\\n\nwait " + std::string(kMore) +
                                           "\nlog [INFO] Starting the service\\r\\n\nwait " + std::string(kLast) +
                                           "\nlog [OK] Service KavroProxy is running\\r\\n\nexit 0\n");
    // Created before the wizard, so that the events of the very first page are heard as well.
    e2e::EventRecorder recorder;
    ASSERT_TRUE(recorder.listening());
    WizardDriver wizard;
    ASSERT_TRUE(wizard.ready()) << wizard.failure();

    // The first event of this kind about an object of this role whose name
    // contains `name`, or -1.
    auto heard = [&](DWORD event, long role, const std::string& name) {
        const auto& events = recorder.heard();
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i].event == event && events[i].role == role && events[i].name.find(name) != std::string::npos)
                return static_cast<int>(i);
        return -1;
    };
    // Counts with the same match as the lookup above, for checks that something is told once and
    // not repeated.
    auto times = [&](DWORD event, long role, const std::string& name) {
        return std::count_if(recorder.heard().begin(), recorder.heard().end(), [&](const auto& e) {
            return e.event == event && e.role == role && e.name.find(name) != std::string::npos;
        });
    };
    // Goes through the driver's wait, which keeps this thread's messages moving; the recorder gets
    // its events only that way.
    auto hears = [&](DWORD event, long role, const std::string& name) {
        return wizard.waitFor([&] { return heard(event, role, name) >= 0; }, 15s);
    };
    auto stillRunsAfter = [&](const std::string& what) {
        EXPECT_FALSE(wizard.program().waitForExit(2s).has_value()) << what;
    };

    // Welcome: its heading, then the default button, which has the focus.
    ASSERT_TRUE(hears(EVENT_SYSTEM_ALERT, ROLE_SYSTEM_ALERT, e2e::kWelcomeTitle)) << e2e::describe(recorder.heard());
    ASSERT_TRUE(hears(EVENT_OBJECT_FOCUS, ROLE_SYSTEM_PUSHBUTTON, kInstall)) << e2e::describe(recorder.heard());
    EXPECT_LT(heard(EVENT_SYSTEM_ALERT, ROLE_SYSTEM_ALERT, e2e::kWelcomeTitle),
              heard(EVENT_OBJECT_FOCUS, ROLE_SYSTEM_PUSHBUTTON, kInstall));
    EXPECT_TRUE(wizard.button(kInstall)->focused()) << wizard.screen();
    // Cleared before the key press, not after it: the next page's events may arrive at once, and a
    // later clear() could drop them.
    recorder.clear();
    e2e::x_display::key("Return");
    ASSERT_TRUE(wizard.waitForPage(e2e::kDetailsTitle)) << wizard.screen();

    // Details: the title (with the subtitle), then the domain field.
    ASSERT_TRUE(hears(EVENT_OBJECT_FOCUS, ROLE_SYSTEM_TEXT, "PBX Domain")) << e2e::describe(recorder.heard());
    int details = heard(EVENT_SYSTEM_ALERT, ROLE_SYSTEM_ALERT, e2e::kDetailsTitle);
    ASSERT_GE(details, 0) << e2e::describe(recorder.heard());
    EXPECT_LT(details, heard(EVENT_OBJECT_FOCUS, ROLE_SYSTEM_TEXT, "PBX Domain"));
    EXPECT_EQ(recorder.heard()[static_cast<std::size_t>(details)].description,
              "Enter the details for this office's Kavro tunnel");
    // One title alert per page; a second one would make a reader say the title twice.
    EXPECT_EQ(times(EVENT_SYSTEM_ALERT, ROLE_SYSTEM_ALERT, e2e::kDetailsTitle), 1);
    e2e::x_display::type(kDomain);
    ASSERT_TRUE(wizard.tabTo("Tunnel Auth Key")) << wizard.screen();
    e2e::x_display::type(kKey);
    ASSERT_TRUE(wizard.waitFor([&] { return wizard.enabled("Next"); })) << wizard.screen();
    // Enter in a field submits nothing.
    e2e::x_display::key("Return");
    // Here the timeout is the good outcome, so the check takes its full 2 s whenever it passes.
    EXPECT_FALSE(wizard.waitFor([&] { return wizard.showsText(e2e::kProgressTitle); }, 2s)) << wizard.screen();
    ASSERT_TRUE(wizard.tabTo("Next")) << wizard.screen();
    recorder.clear();
    e2e::x_display::key("Return");

    // Progress: the title; Escape does nothing; two status changes are
    // told as they come, once each, and so is the bar's value.
    ASSERT_TRUE(hears(EVENT_SYSTEM_ALERT, ROLE_SYSTEM_ALERT, e2e::kProgressTitle)) << e2e::describe(recorder.heard());
    // The script is held at kMore from here on, so this status stays put while its events are
    // counted and Escape is tried.
    ASSERT_TRUE(hears(EVENT_OBJECT_LIVEREGIONCHANGED, ROLE_SYSTEM_STATICTEXT, "Registering the service"))
        << e2e::describe(recorder.heard());
    EXPECT_EQ(times(EVENT_OBJECT_NAMECHANGE, ROLE_SYSTEM_STATICTEXT, "Registering the service"), 1)
        << e2e::describe(recorder.heard());
    e2e::x_display::key("Escape");
    stillRunsAfter("Escape on the progress page");
    EXPECT_TRUE(wizard.showsText(e2e::kProgressTitle)) << wizard.screen();
    release(kMore);
    ASSERT_TRUE(hears(EVENT_OBJECT_LIVEREGIONCHANGED, ROLE_SYSTEM_STATICTEXT, "Starting the service"))
        << e2e::describe(recorder.heard());
    EXPECT_EQ(times(EVENT_OBJECT_NAMECHANGE, ROLE_SYSTEM_STATICTEXT, "Starting the service"), 1)
        << e2e::describe(recorder.heard());
    // The new text has to be in place before the live-region event, because a reader fetches the
    // name when that event reaches it.
    EXPECT_LT(heard(EVENT_OBJECT_NAMECHANGE, ROLE_SYSTEM_STATICTEXT, "Starting the service"),
              heard(EVENT_OBJECT_LIVEREGIONCHANGED, ROLE_SYSTEM_STATICTEXT, "Starting the service"));
    EXPECT_GE(times(EVENT_OBJECT_VALUECHANGE, ROLE_SYSTEM_PROGRESSBAR, "Installation progress"), 2)
        << e2e::describe(recorder.heard());
    // The empty name stands for any name: since the clear() before Next, no plain text may have
    // taken the focus.
    EXPECT_EQ(heard(EVENT_OBJECT_FOCUS, ROLE_SYSTEM_STATICTEXT, ""), -1) << "the focus stays where it was";
    // Emptied while the script still waits, so the finish page's events cannot be among those
    // thrown away.
    recorder.clear();
    release(kLast);

    // Finish: the heading with the outcome, then "Finish", which has the
    // focus; Escape does nothing there, Enter finishes.
    ASSERT_TRUE(wizard.waitForPage(e2e::kSuccessHeading, 60s)) << wizard.screen();
    ASSERT_TRUE(hears(EVENT_OBJECT_FOCUS, ROLE_SYSTEM_PUSHBUTTON, "Finish")) << e2e::describe(recorder.heard());
    int finish = heard(EVENT_SYSTEM_ALERT, ROLE_SYSTEM_ALERT, e2e::kSuccessHeading);
    ASSERT_GE(finish, 0) << e2e::describe(recorder.heard());
    EXPECT_LT(finish, heard(EVENT_OBJECT_FOCUS, ROLE_SYSTEM_PUSHBUTTON, "Finish"));
    // rfind() with position 0 tests for a beginning: the description must start with this
    // sentence, and whatever follows it is left open.
    EXPECT_EQ(recorder.heard()[static_cast<std::size_t>(finish)].description.rfind(
                  "Setup has finished installing Kavro Proxy on your computer.", 0),
              0u);
    e2e::x_display::key("Escape");
    stillRunsAfter("Escape on the success page");
    e2e::x_display::key("Return");
    EXPECT_EQ(wizard.program().waitForExit(), std::optional<DWORD>(0));

    // The key reached the script in its file, not on the command line.
    auto starts = scriptStarts();
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_GE(starts[0].size(), 2u);
    // The option stands second to last, so the one argument after it is the path of the key file.
    EXPECT_EQ(starts[0][starts[0].size() - 2], "-AuthKeyFile");
    for (const std::string& argument : starts[0]) EXPECT_EQ(argument.find(kKey), std::string::npos) << argument;
}

// Escape cancels wherever a "Cancel" or "Close" can be pressed: here from
// the domain field of the details page, and after a failure.
TEST_F(WizardFlow, EscapeCancelsFromAFieldAndClosesAfterAFailure) {
    {
        // The inner block ends this driver's life before the second wizard is started.
        WizardDriver wizard;
        ASSERT_TRUE(wizard.ready()) << wizard.failure();
        e2e::x_display::key("Return");
        ASSERT_TRUE(wizard.waitForPage(e2e::kDetailsTitle)) << wizard.screen();
        // Typing right away could miss the field, because the focus may arrive later than the
        // page's title.
        ASSERT_TRUE(wizard.waitFor([&] { return wizard.fieldNow("PBX Domain").focused(); })) << wizard.screen();
        e2e::x_display::type("acme");
        e2e::x_display::key("Escape");
        EXPECT_EQ(wizard.program().waitForExit(), std::optional<DWORD>(1));
    }
    // Set only now, as the first wizard is cancelled before it ever starts a script.
    e2e::standIns().scenario("SCRIPT", "log [FAIL] The service did not start\\r\\n\nexit 1\n");
    WizardDriver wizard;
    ASSERT_TRUE(wizard.ready()) << wizard.failure();
    fillDetails(wizard);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(wizard.clickButton("Next"));
    ASSERT_TRUE(wizard.waitForPage(e2e::kFailureHeading, 60s)) << wizard.screen();
    // Waits until Close has the focus, so that Escape is sent to a finish page that is ready for
    // keys.
    ASSERT_TRUE(wizard.waitFor([&] { return wizard.button("Close") && wizard.button("Close")->focused(); }))
        << wizard.screen();
    e2e::x_display::key("Escape");
    EXPECT_EQ(wizard.program().waitForExit(), std::optional<DWORD>(1));
}

}  // namespace
