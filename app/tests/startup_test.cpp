#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>

#include "desktop_space/desktop_space.h"
#include "install_test_support.h"
#include "main.h"
#include "plugin_window_fixture.h"
#include "ui/async/event_loop.h"

namespace {

using screen_info::Display;
using desktop_space::DesktopPoint;
using desktop_space::DesktopSize;

Display display(double x, double y, double width, double height, std::optional<DesktopSize> work = std::nullopt) {
    Display d;
    d.size = {width, height};
    d.visiblePosition = DesktopPoint{x, y};
    d.visibleSize = work.value_or(DesktopSize{width, height - 40});
    return d;
}

TEST(StartupCentring, UsesTheWorkAreaOfTheDisplayUnderTheCursor) {
    Display primary = display(0, 0, 1920, 1080);
    Display right = display(1920, 0, 1280, 1024, DesktopSize{1280, 984});
    Display left = display(-1600, 200, 1600, 900, DesktopSize{1600, 860});
    std::vector<Display> all{primary, right, left};
    DesktopSize window{760, 540};
    struct Case {
        const char* name;
        DesktopPoint cursor;
        DesktopPoint expected;
    } cases[] = {
        {"on the primary display", {100, 100}, {580, 250}},
        {"on a secondary display", {2000, 500}, {1920 + 640 - 380, 492 - 270}},
        {"on a display left of the primary", {-10, 600}, {-1600 + 800 - 380, 200 + (430 - 270)}},
        {"outside every display", {5000, 5000}, {580, 250}},
        {"on the right edge belongs to the next display", {1920, 10}, {1920 + 640 - 380, 492 - 270}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kavro::_centredPosition(window, primary, all, c.cursor), c.expected);
    }
}

TEST(StartupCentring, DisplayWithoutWorkAreaUsesItsOriginAndFullSize) {
    Display bare;
    bare.size = {1024, 768};
    EXPECT_EQ(kavro::_centredPosition({760, 540}, bare, {bare}, {10, 10}), (DesktopPoint{132, 114}));
    // The cursor test takes the rectangle from the work-area origin with the
    // display's full size.
    Display shifted = display(0, 100, 800, 600, DesktopSize{800, 500});
    Display primary = display(800, 0, 1000, 800);
    EXPECT_EQ(kavro::_centredPosition({400, 300}, primary, {shifted, primary}, {10, 650}),
              (DesktopPoint{200, 100 + 100}));
}

// Desktops whose displays have different scales, which Xvfb cannot show:
// each physical layout is described the way the screen-information plug-in
// describes it, centred by the start-up code, and converted back the way the
// window-control plug-in converts a position. The window must end centred in
// the physical work area of the display under the cursor, at that display's
// scale.
TEST(StartupCentring, MixedScaleDesktopsCentreOnTheDisplayUnderTheCursorAtItsScale) {
    using desktop_space::Monitor;
    auto monitor = [](LONG x, LONG y, LONG width, LONG height, unsigned dpi, bool primary = false) {
        // A task bar of 48 logical pixels along the bottom.
        LONG taskBar = static_cast<LONG>(48 * dpi / 96);
        return Monitor{{x, y, x + width, y + height}, {x, y, x + width, y + height - taskBar}, dpi, primary};
    };
    struct Case {
        const char* name;
        std::vector<Monitor> monitors;
        POINT cursor;
        std::size_t expected;  // the monitor under the cursor
    } cases[] = {
        {"150 % primary, 100 % to its right, cursor on the right",
         {monitor(0, 0, 2560, 1440, 144, true), monitor(2560, 0, 1920, 1080, 96)}, {3000, 500}, 1},
        {"150 % primary, 100 % to its right, cursor on the primary",
         {monitor(0, 0, 2560, 1440, 144, true), monitor(2560, 0, 1920, 1080, 96)}, {2500, 1400}, 0},
        {"100 % primary, 200 % to its right, cursor on the primary's right edge",
         {monitor(0, 0, 1920, 1080, 96, true), monitor(1920, 0, 3840, 2160, 192)}, {1900, 500}, 0},
        {"100 % primary, 200 % to its right, cursor on the right",
         {monitor(0, 0, 1920, 1080, 96, true), monitor(1920, 0, 3840, 2160, 192)}, {1930, 20}, 1},
        {"200 % listed first, 100 % primary, cursor on the primary",
         {monitor(1920, 0, 3840, 2160, 192), monitor(0, 0, 1920, 1080, 96, true)}, {1500, 300}, 1},
        {"125 % primary, 100 % stacked above, cursor above",
         {monitor(0, 0, 1920, 1080, 120, true), monitor(0, -1440, 2560, 1440, 96)}, {100, -100}, 1},
        {"125 % primary, 100 % stacked above, cursor on the primary",
         {monitor(0, 0, 1920, 1080, 120, true), monitor(0, -1440, 2560, 1440, 96)}, {100, 100}, 0},
        {"200 % left of a 100 % primary, cursor on the left",
         {monitor(0, 0, 1920, 1080, 96, true), monitor(-3840, -500, 3840, 2160, 192)}, {-10, 1500}, 1},
        {"three displays, cursor on the 175 % one above right",
         {monitor(0, 0, 1920, 1080, 120, true), monitor(1920, -300, 2560, 1440, 168),
          monitor(-1600, 300, 1600, 900, 96)},
         {4000, 0}, 1},
        {"three displays, cursor on the 100 % one to the left",
         {monitor(0, 0, 1920, 1080, 120, true), monitor(1920, -300, 2560, 1440, 168),
          monitor(-1600, 300, 1600, 900, 96)},
         {-1, 1199}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Display> displays;
        Display primary;
        for (const auto& m : c.monitors) {
            auto bounds = desktop_space::logicalBounds(m);
            auto work = desktop_space::logicalWork(m);
            Display d;
            d.size = {bounds.width, bounds.height};
            d.visiblePosition = DesktopPoint{work.x, work.y};
            d.visibleSize = DesktopSize{work.width, work.height};
            d.scaleFactor = desktop_space::scaleOf(m);
            displays.push_back(d);
            if (m.primary) primary = d;
        }
        const Monitor& under = c.monitors[c.expected];
        auto cursor = desktop_space::toLogical(under, c.cursor);

        auto position = kavro::_centredPosition({760, 540}, primary, displays, {cursor.x, cursor.y});
        auto placement = desktop_space::place(c.monitors, {position.x, position.y, 760, 540});

        ASSERT_EQ(placement.monitor, &under);
        double scale = under.dpi / 96.0;
        const RECT& r = placement.physical;
        const RECT& work = under.work;
        EXPECT_EQ(r.right - r.left, static_cast<LONG>(760 * scale));
        EXPECT_EQ(r.bottom - r.top, static_cast<LONG>(540 * scale));
        EXPECT_NEAR(r.left, work.left + ((work.right - work.left) - 760 * scale) / 2, 1.0);
        EXPECT_NEAR(r.top, work.top + ((work.bottom - work.top) - 540 * scale) / 2, 1.0);
    }
}

// The whole command, with the path's literal where `literal` stands and
// the copy's arguments where `arguments` stands.
std::string relaunchCommandFor(const std::string& literal, const std::string& arguments = "--handed-over") {
    return "$psi = New-Object System.Diagnostics.ProcessStartInfo; $psi.FileName = '" + literal +
           "'; $psi.Arguments = '" + arguments + "'; $psi.Verb = 'runas'; $psi.UseShellExecute = $true; "
           "$psi.WorkingDirectory = [Environment]::SystemDirectory; "
           "try { [void][System.Diagnostics.Process]::Start($psi) } "
           "catch { $e = $_.Exception; "
           "while ($e -and -not ($e -is [System.ComponentModel.Win32Exception])) { $e = $e.InnerException }; "
           "if ($e -and $e.NativeErrorCode -eq 1223) { exit 1223 }; exit 1 }; exit 0";
}

TEST(StartupRelaunch, CommandQuotesThePathAsAPowerShellLiteral) {
    struct Case {
        std::string path;
        std::string literal;
    } cases[] = {
        {"C:\\Setup\\kavro_tunnel.exe", "C:\\Setup\\kavro_tunnel.exe"},
        {"C:\\Users\\Pat O'Neil\\My Downloads\\kavro_tunnel.exe",
         "C:\\Users\\Pat O''Neil\\My Downloads\\kavro_tunnel.exe"},
        {"C:\\a''b\\x.exe", "C:\\a''''b\\x.exe"},
        // PowerShell also ends a single-quoted literal at the typographic
        // single quotes; they are doubled the same way.
        {"C:\\Kavro\xe2\x80\x99s setup\\x.exe", "C:\\Kavro\xe2\x80\x99\xe2\x80\x99s setup\\x.exe"},
        {"C:\\\xe2\x80\x98q\xe2\x80\x9a\xe2\x80\x9b\\x.exe",
         "C:\\\xe2\x80\x98\xe2\x80\x98q\xe2\x80\x9a\xe2\x80\x9a\xe2\x80\x9b\xe2\x80\x9b\\x.exe"},
        // Everything else, $ and backticks included, is literal inside, and
        // so are the wildcard characters: the path goes to ProcessStartInfo,
        // not to Start-Process.
        {"C:\\$env:TEMP\\`x\\\xc3\xa9.exe", "C:\\$env:TEMP\\`x\\\xc3\xa9.exe"},
        {"C:\\Downloads [2]\\Setup*?.exe", "C:\\Downloads [2]\\Setup*?.exe"},
    };
    for (const auto& c : cases) EXPECT_EQ(kavro::_relaunchCommand(c.path), relaunchCommandFor(c.literal)) << c.path;
    // The Windows quoting around the argument never has to escape anything.
    EXPECT_EQ(kavro::_relaunchCommand("C:\\x.exe").find('"'), std::string::npos);
}

// The elevated copy gets what the command line asked for: the removal
// pages and their option, each its own argument, after the mark.
TEST(StartupRelaunch, CommandCarriesTheLaunchOptions) {
    struct Case {
        kavro::LaunchOptions options;
        const char* arguments;
    } cases[] = {
        {{}, "--handed-over"},
        {{.uninstall = true}, "--handed-over /uninstall"},
        {{.uninstall = true, .removeLogs = true}, "--handed-over /uninstall --remove-logs"},
        {{.allowDowngrade = true}, "--handed-over --allow-downgrade"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kavro::_relaunchCommand("C:\\Setup\\kavro_tunnel.exe", c.options),
                  relaunchCommandFor("C:\\Setup\\kavro_tunnel.exe", c.arguments))
            << c.arguments;
        // Split by the Windows rules, the copy's command line gives back the
        // mark and exactly the options.
        std::vector<std::string> expected{"--handed-over"};
        for (const std::string& a : kavro::argumentsOf(c.options)) expected.push_back(a);
        int count = 0;
        const std::wstring line = L"x.exe " + ui::toWide(c.arguments);
        // The system's own splitting, from shell32, which this program does
        // not link.
        using Split = LPWSTR*(WINAPI*)(LPCWSTR, int*);
        static const auto splitLine = reinterpret_cast<Split>(
            reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(L"shell32.dll"), "CommandLineToArgvW")));
        ASSERT_NE(splitLine, nullptr);
        LPWSTR* split = splitLine(line.c_str(), &count);
        ASSERT_NE(split, nullptr);
        std::vector<std::string> got;
        for (int i = 1; i < count; ++i) got.push_back(ui::fromWide(split[i]));
        LocalFree(split);
        EXPECT_EQ(got, expected);
        EXPECT_EQ(kavro::launchOptionsOf(got), c.options);
    }
}

// The mark is the argument exactly; nothing that merely looks like it counts.
TEST(StartupRelaunch, HandedOverOnlyWithTheMarkArgument) {
    struct Case {
        std::vector<std::string> arguments;
        bool handedOver;
    } cases[] = {
        {{}, false},
        {{"--handed-over"}, true},
        {{"alpha", "--handed-over"}, true},
        {{"--handed-over=0"}, false},
        {{"handed-over"}, false},
        {{"--handed-over "}, false},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.arguments) line += "[" + a + "]";
        EXPECT_EQ(kavro::_handedOver(c.arguments), c.handedOver) << line;
    }
}

// A `net` or a hand-over that never ends must not keep the wizard waiting,
// its window hidden, for ever: each gives up after its limit and counts as
// "not elevated" and "not handed over".
TEST(StartupProcesses, HangingElevationTestAndHandOverGiveUpAfterTheirLimits) {
    using namespace kavro::installtest;
    using namespace std::chrono_literals;
    TempFolder folder;
    NamedEvent releaseNet("kavro-startup-net"), releasePowerShell("kavro-startup-powershell");
    SystemProgramDouble net(ui::SystemProgram::net);
    SystemProgramDouble powershell(ui::SystemProgram::powershell);
    Scenario netHangs(folder, "NET", {"wait " + releaseNet.name(), "exit 0"});
    Scenario handOverHangs(folder, "COMMAND", {"wait " + releasePowerShell.name(), "exit 0"});

    ui::ManualClock clock;
    ui::EventLoop::instance().setClock(&clock);
    auto elevated = kavro::_isElevated();
    bool testEnded = drive(clock, [&] { return elevated.done(); }, 1s, 100ms, 30s);
    auto handedOver = kavro::_relaunchElevated();
    bool handOverEnded = drive(clock, [&] { return handedOver.done(); }, 30s, 100ms, 30s);
    ui::EventLoop::instance().setClock(nullptr);
    // The stand-ins end once released, before their files are put back.
    releaseNet.set();
    releasePowerShell.set();
    Sleep(1000);

    ASSERT_TRUE(testEnded) << "the elevation test waits without a limit";
    EXPECT_FALSE(elevated.result());
    ASSERT_TRUE(handOverEnded) << "the hand-over waits without a limit";
    EXPECT_FALSE(handedOver.result());
}

// A real top-level window with a child standing in for the engine's view,
// served by the real plug-ins over a messenger, as in the program.
class WindowPreparation : public kavro_test::PluginWindowFixture {
protected:
    // The failing-step test looks for the title "before" to prove that the title step was not
    // reached.
    WindowPreparation() : PluginWindowFixture(L"before", 10, 10) {}

    // Runs the chain and its completion steps to their end.
    void prepare() {
        // The chain fills this in through the pointer, so it has to live until both tasks are
        // done.
        ui::Task<void> completion;
        auto chain = kavro::_prepareWindow(window_control::WindowControl(&messenger),
                                           screen_info::ScreenInfo(&messenger), &completion);
        // `valid()` is asked before `done()` because `completion` is empty until the chain has set
        // it. An ASSERT in this helper returns only from the helper, so the calling test still
        // goes on to its own checks.
        ASSERT_TRUE(ui::EventLoop::instance().runUntil(
            [&] { return chain.done() && completion.valid() && completion.done(); }, std::chrono::seconds(10)));
    }

    void expectPrepared() {
        RECT r{};
        GetWindowRect(window, &r);
        EXPECT_EQ(r.right - r.left, 760);
        EXPECT_EQ(r.bottom - r.top, 540);
        // Asked after the move, so the window is checked against the monitor it ended on.
        HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
        MONITORINFO info{sizeof(info)};
        GetMonitorInfoW(monitor, &info);
        const RECT& work = info.rcWork;
        // Half the work area less half the window: on a work area 1920 wide starting at 0, 960 -
        // 380 = 580.
        EXPECT_EQ(r.left, work.left + (work.right - work.left) / 2 - 380);
        EXPECT_EQ(r.top, work.top + (work.bottom - work.top) / 2 - 270);
        wchar_t title[64] = {};
        GetWindowTextW(window, title, 64);
        EXPECT_STREQ(title, L"Setup - Kavro Proxy");
        LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
        EXPECT_EQ(style & WS_THICKFRAME, 0) << "not resizable";
        EXPECT_EQ(style & WS_MAXIMIZEBOX, 0) << "not maximisable";
        EXPECT_NE(style & WS_CAPTION, 0);
        EXPECT_NE(style & WS_SYSMENU, 0) << "window buttons visible";
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_FALSE(IsIconic(window));
        EXPECT_FALSE(IsZoomed(window));
        EXPECT_EQ(GetForegroundWindow(), window);
        // `GetFocus` sees only the calling thread's windows, so this has to run on the thread that
        // owns the window. The focus belongs on the child view, not on the top-level window.
        EXPECT_EQ(GetFocus(), view);
    }
};

TEST_F(WindowPreparation, HiddenWindowEndsFixedCentredShownAndFocused) {
    // The cursor chooses the display, so it is put at a known place first.
    SetCursorPos(300, 300);
    prepare();
    expectPrepared();
}

TEST_F(WindowPreparation, MinimisedWindowEndsRestored) {
    ShowWindow(window, SW_SHOWMINIMIZED);
    ASSERT_TRUE(IsIconic(window));
    prepare();
    expectPrepared();
}

TEST_F(WindowPreparation, MaximisedWindowEndsRestored) {
    ShowWindow(window, SW_SHOWMAXIMIZED);
    ASSERT_TRUE(IsZoomed(window));
    prepare();
    expectPrepared();
}

TEST_F(WindowPreparation, FullScreenWindowEndsRestored) {
    ShowWindow(window, SW_SHOW);
    window_control::WindowControl control(&messenger);
    auto fullScreen = control.setFullScreen(true);
    ui::EventLoop::instance().runUntil([&] { return fullScreen.done(); });
    ASSERT_TRUE(fullScreen.result().has_value());
    // The missing caption proves that full screen really took effect; otherwise the later check
    // for a caption would show nothing about the restore.
    ASSERT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION, 0);
    prepare();
    expectPrepared();
}

TEST_F(WindowPreparation, MaximiseRequestsAreRefusedAfterwards) {
    prepare();
    // `SendMessageW` returns after the window has handled the command, so the state can be checked
    // straight away.
    SendMessageW(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_FALSE(IsZoomed(window));
}

TEST_F(WindowPreparation, FailingStepAbandonsTheRest) {
    // Without the screen-information plug-in centring fails: the size is
    // set, but neither the title nor the completion steps follow.
    screenRegistrar.reset();
    ui::Task<void> completion;
    auto chain = kavro::_prepareWindow(window_control::WindowControl(&messenger), screen_info::ScreenInfo(&messenger),
                                       &completion);
    // Waits for the chain alone; `prepare()` would also wait for a completion that never comes and
    // run into its time limit.
    ASSERT_TRUE(ui::EventLoop::instance().runUntil([&] { return chain.done(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(completion.valid());
    RECT r{};
    GetWindowRect(window, &r);
    // The new width shows that the chain got as far as sizing, so the unchanged title and frame
    // below come from the later failure and not from a chain that never began.
    EXPECT_EQ(r.right - r.left, 760);
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    EXPECT_STREQ(title, L"before");
    EXPECT_NE(GetWindowLongPtrW(window, GWL_STYLE) & WS_THICKFRAME, 0);
    EXPECT_FALSE(IsWindowVisible(window));
}

}  // namespace
