/*
 * Drives the window-control client against a real top-level window and compares what the plug-in
 * answers with what Win32 itself reports, so that a wrong answer and a wrong effect both show.
 * Most calls go through the typed client `control`; a raw channel on the same messenger sends what
 * the client cannot form. The fixture's window starts hidden at 100, 80 with an outer size of 500
 * by 400, and tests that depend on visibility or activation show it first. One test runs another
 * one again in a child process at a different DPI and reads the lines it prints.
 */
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "plugin_fixture.h"
#include "test_support.h"
#include "ui/channels/method_channel.h"
#include "ui/embedding.h"
#include "window_control/protocol.h"

namespace {

using plugin_test::await;
using window_control::Bounds;

// Adds nothing to the fixture; it only gives the suite its name. The window, its view, the
// messenger, the registrar and the clients all come from the base.
class WindowControlPlugin : public plugin_test::PluginFixture {};

TEST_F(WindowControlPlugin, BoundsAreTheOuterRectangle) {
    // The same numbers serve as logical and physical pixels here, which holds at 96 DPI;
    // LogicalPixelsScaleWithTheWindowDpi covers another scale.
    EXPECT_EQ(await(control.getBounds()).value(), (Bounds{100, 80, 500, 400}));

    ASSERT_TRUE(await(control.setBounds({30, 40, 640, 480})).has_value());
    RECT r = windowRect();
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.right - r.left, 640);
    EXPECT_EQ(r.bottom - r.top, 480);

    ASSERT_TRUE(await(control.setSize(760, 540)).has_value());
    r = windowRect();
    EXPECT_EQ(r.left, 30) << "setting the size keeps the position";
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.right - r.left, 760);

    // The two fractions tell truncation from its alternatives: rounding down would turn -200.75
    // into -201, and rounding to nearest would turn 15.9 into 16.
    ASSERT_TRUE(await(control.setPosition(-200.75, 15.9)).has_value());
    r = windowRect();
    EXPECT_EQ(r.left, -200) << "logical positions are truncated toward zero";
    EXPECT_EQ(r.top, 15);
    EXPECT_EQ(r.right - r.left, 760) << "moving keeps the size";
    EXPECT_EQ(r.bottom - r.top, 540);
}

TEST_F(WindowControlPlugin, RejectsWhatItCannotUse) {
    // The typed client always sends well-formed arguments, so the bad ones have to go over a
    // channel opened directly on the plug-in's name.
    ui::MethodChannel channel(window_control::protocol::kChannel, &messenger);
    auto negative = await(channel.invoke("setBounds", ui::Value::Map{{"width", -5}}));
    EXPECT_EQ(negative.error().code, ui::ChannelError::badArguments);
    auto noTitle = await(channel.invoke("setTitle", ui::Value::Map{{"title", 5}}));
    EXPECT_EQ(noTitle.error().code, ui::ChannelError::badArguments);
    auto style = await(channel.invoke("setTitleBarStyle", ui::Value::Map{{"style", "fancy"}}));
    EXPECT_EQ(style.error().code, ui::ChannelError::badArguments);
    // The integer 1 is not taken for true: a flag has to arrive as a boolean.
    auto closable = await(channel.invoke("setClosable", ui::Value::Map{{"value", 1}}));
    EXPECT_EQ(closable.error().code, ui::ChannelError::badArguments);
    auto unknown = await(channel.invoke("teleport"));
    EXPECT_EQ(unknown.error().code, ui::ChannelError::notImplemented);
    // The width is still the fixture's 500, so the refused setBounds did not apply part of its
    // arguments before failing.
    RECT r = windowRect();
    EXPECT_EQ(r.right - r.left, 500) << "nothing changed";
}

// Every method name reaches its own handler: the questions answer what the
// fresh window is, the actions answer null, and the setters, given nothing
// they can use, refuse naming their own method. Questions come first, before
// the actions change the window.
TEST_F(WindowControlPlugin, EachMethodNameReachesItsHandler) {
    namespace p = window_control::protocol;
    // One row of the table. `answer` is compared only when `refused` is false, so the refused rows
    // leave it empty.
    struct Case {
        const char* method;
        ui::Value answer;  // when it succeeds
        bool refused = false;
    };
    // The order within the actions matters too: maximize is followed by unmaximize and minimize by
    // restore, so each undoes the one before. A question added below the actions would no longer
    // see the fresh window, which is hidden and unfocused.
    const Case cases[] = {
        {p::kEnsureInitialized, true},
        {p::kWaitUntilReadyToShow, nullptr},
        {p::kIsFullScreen, false},
        {p::kIsMaximized, false},
        {p::kIsMinimized, false},
        {p::kGetBounds, ui::Value::Map{{"x", 100.0}, {"y", 80.0}, {"width", 500.0}, {"height", 400.0}}},
        {p::kGetTitle, "plug-in test"},
        {p::kIsResizable, true},
        {p::kIsMaximizable, true},
        {p::kIsVisible, false},
        {p::kIsFocused, false},
        {p::kMaximize, nullptr},
        {p::kUnmaximize, nullptr},
        {p::kMinimize, nullptr},
        {p::kRestore, nullptr},
        {p::kShow, nullptr},
        {p::kFocus, nullptr},
        {p::kSetTitleBarStyle, {}, true},
        {p::kSetFullScreen, {}, true},
        {p::kSetBounds, {}, true},
        {p::kSetTitle, {}, true},
        {p::kSetResizable, {}, true},
        {p::kSetMaximizable, {}, true},
        {p::kSetClosable, {}, true},
        {p::kSetTaskbarProgress, {}, true},
    };
    ui::MethodChannel channel(p::kChannel, &messenger);
    for (const Case& c : cases) {
        // All rows fail on the same source lines, so the trace is what names the method in a
        // failure message.
        SCOPED_TRACE(c.method);
        // Sent without arguments on purpose: the questions and actions need none, and the setters
        // must then refuse.
        auto answer = await(channel.invoke(c.method));
        if (c.refused) {
            ASSERT_FALSE(answer.has_value());
            // Compares the message as well as the code. All refusals share the code badArguments,
            // so only the text, such as "Bad arguments for setTitle.", shows that the name reached
            // its own handler and not that of another setter.
            EXPECT_EQ(answer.error(),
                      (ui::ChannelError{ui::ChannelError::badArguments, std::string("Bad arguments for ") + c.method + "."}));
        } else {
            ASSERT_TRUE(answer.has_value()) << answer.error().code;
            EXPECT_EQ(*answer, c.answer);
        }
    }
    // A name that merely looks like the other questions must not be answered by one of them.
    auto unknown = await(channel.invoke("isTeleported"));
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().code, ui::ChannelError::notImplemented);
}

TEST_F(WindowControlPlugin, TitleRoundTripsInUtf8) {
    // UTF-8 bytes for an em dash, a curly apostrophe (three bytes each) and an emoji (four bytes),
    // which needs a surrogate pair in UTF-16. A hex escape swallows every hex digit after it, so
    // the character that follows one in this literal must not be 0 to 9 or a to f.
    const std::string title = "Setup \xe2\x80\x94 Kavro\xe2\x80\x99s Proxy \xf0\x9f\x98\x80";
    ASSERT_TRUE(await(control.setTitle(title)).has_value());
    EXPECT_EQ(await(control.getTitle()).value(), title);
    // Reading the title from the window itself catches a conversion that is wrong in both
    // directions, which the round trip above would hide.
    wchar_t text[64] = {};
    GetWindowTextW(window, text, 64);
    EXPECT_STREQ(text, L"Setup \u2014 Kavro\u2019s Proxy \U0001F600");
}

TEST_F(WindowControlPlugin, ResizableAndMaximisableChangeTheFrameButNotTheOuterSize) {
    RECT before = windowRect();
    ASSERT_TRUE(await(control.setResizable(false)).has_value());
    EXPECT_FALSE(await(control.isResizable()).value());
    // Taking away the sizing border changes the window's frame, so the outer size is compared
    // afterwards to show that the window was not resized along with it.
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_THICKFRAME, 0);
    RECT after = windowRect();
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);

    ASSERT_TRUE(await(control.setMaximizable(false)).has_value());
    EXPECT_FALSE(await(control.isMaximizable()).value());
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_MAXIMIZEBOX, 0);
    ShowWindow(window, SW_SHOW);
    // Sends the command straight to the window, so it arrives whether or not the title bar still
    // offers a maximise box.
    SendMessageW(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_FALSE(IsZoomed(window)) << "the system command is refused, not only the box hidden";

    ASSERT_TRUE(await(control.setMaximizable(true)).has_value());
    ASSERT_TRUE(await(control.setResizable(true)).has_value());
    EXPECT_NE(GetWindowLongPtrW(window, GWL_STYLE) & WS_THICKFRAME, 0);
    // The same message now works, which shows that the refusal above came from the setting and not
    // from the way the command is sent.
    SendMessageW(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_TRUE(IsZoomed(window));
}

TEST_F(WindowControlPlugin, MinimiseMaximiseAndBack) {
    ShowWindow(window, SW_SHOW);
    ASSERT_TRUE(await(control.maximize()).has_value());
    EXPECT_TRUE(await(control.isMaximized()).value());
    ASSERT_TRUE(await(control.unmaximize()).has_value());
    EXPECT_FALSE(await(control.isMaximized()).value());
    ASSERT_TRUE(await(control.minimize()).has_value());
    EXPECT_TRUE(await(control.isMinimized()).value());
    ASSERT_TRUE(await(control.restore()).has_value());
    EXPECT_FALSE(await(control.isMinimized()).value());
    // The fixture's width has survived both the maximised and the minimised state.
    RECT r = windowRect();
    EXPECT_EQ(r.right - r.left, 500) << "restored to its normal size";
}

TEST_F(WindowControlPlugin, FullScreenCoversTheMonitorAndComesBack) {
    ShowWindow(window, SW_SHOW);
    RECT before = windowRect();
    // Position and style are both kept from before, since leaving full screen has to bring back
    // each of them.
    LONG_PTR styleBefore = GetWindowLongPtrW(window, GWL_STYLE);
    ASSERT_TRUE(await(control.setFullScreen(true)).has_value());
    EXPECT_TRUE(await(control.isFullScreen()).value());
    // GetMonitorInfoW needs the structure's size in its first member, which this initialiser fills
    // in.
    MONITORINFO monitor{sizeof(monitor)};
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    RECT r = windowRect();
    // Compared with the whole monitor and not its work area, so the window must reach under the
    // taskbar as well.
    EXPECT_EQ(r.left, monitor.rcMonitor.left);
    EXPECT_EQ(r.right, monitor.rcMonitor.right);
    EXPECT_EQ(r.bottom, monitor.rcMonitor.bottom);
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION, 0);

    ASSERT_TRUE(await(control.setFullScreen(false)).has_value());
    EXPECT_FALSE(await(control.isFullScreen()).value());
    r = windowRect();
    EXPECT_EQ(r.left, before.left);
    EXPECT_EQ(r.top, before.top);
    EXPECT_EQ(r.right, before.right);
    EXPECT_EQ(r.bottom, before.bottom);
    // The mask limits the comparison to the frame and title bar bits, so other style bits may
    // differ without failing the test.
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_OVERLAPPEDWINDOW, styleBefore & WS_OVERLAPPEDWINDOW);
}

TEST_F(WindowControlPlugin, TitleBarStyle) {
    ASSERT_TRUE(await(control.setTitleBarStyle(window_control::TitleBarStyle::hidden, true)).has_value());
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION, 0);
    ASSERT_TRUE(await(control.setTitleBarStyle(window_control::TitleBarStyle::normal, false)).has_value());
    // WS_CAPTION consists of two bits, one of them the plain border. Comparing with the whole
    // value demands both; a test for non-zero would pass with the border alone.
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION, WS_CAPTION);
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_SYSMENU, 0) << "window buttons hidden";
    ASSERT_TRUE(await(control.setTitleBarStyle(window_control::TitleBarStyle::normal, true)).has_value());
    EXPECT_NE(GetWindowLongPtrW(window, GWL_STYLE) & WS_SYSMENU, 0);
}

TEST_F(WindowControlPlugin, ShowRestoresAMinimisedWindowAndActivatesIt) {
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200, nullptr,
                                 nullptr, nullptr, nullptr);
    // Minimises without activating, and the other window is then brought to the front, so that
    // show() has both a restore and an activation to do.
    ShowWindow(window, SW_SHOWMINNOACTIVE);
    SetForegroundWindow(other);
    ASSERT_TRUE(IsIconic(window));
    ASSERT_TRUE(await(control.show()).has_value());
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(await(control.isVisible()).value());
    EXPECT_EQ(GetForegroundWindow(), window);

    // Shown again while visible but inactive: it becomes active.
    SetForegroundWindow(other);
    // Without this check the last expectation could pass merely because the window had never lost
    // the foreground.
    ASSERT_NE(GetForegroundWindow(), window);
    ASSERT_TRUE(await(control.show()).has_value());
    EXPECT_EQ(GetForegroundWindow(), window);
    DestroyWindow(other);
}

TEST_F(WindowControlPlugin, FocusPutsTheKeyboardFocusInTheView) {
    ShowWindow(window, SW_SHOW);
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200, nullptr,
                                 nullptr, nullptr, nullptr);
    SetForegroundWindow(other);
    ASSERT_TRUE(await(control.focus()).has_value());
    EXPECT_EQ(GetForegroundWindow(), window);
    // The focus must be in the view inside the window, not on the frame, for key presses to reach
    // it. GetFocus reports only windows of the calling thread's queue.
    EXPECT_EQ(GetFocus(), view);
    EXPECT_TRUE(await(control.isFocused()).value());
    DestroyWindow(other);
}

// Reads the state of the Close entry in the window's system menu. FALSE asks for the window's
// current menu; TRUE would reset it to the default and lose the greying. A menu without the entry
// gives -1, which has the grey bit set and so counts as greyed too.
bool closeGreyed(HWND window) {
    return (GetMenuState(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED) != 0;
}

TEST_F(WindowControlPlugin, NotClosableRefusesEveryWayOfClosingUntilAllowedAgain) {
    ShowWindow(window, SW_SHOW);
    ASSERT_TRUE(await(control.setClosable(false)).has_value());
    EXPECT_TRUE(closeGreyed(window));
    // The close button and Alt+F4 arrive as the system command, the
    // taskbar's Close as WM_CLOSE itself.
    SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(IsWindow(window));
    SendMessageW(window, WM_CLOSE, 0, 0);
    // Stops the test here if the window is gone, since everything after it needs the window.
    ASSERT_TRUE(IsWindow(window)) << "the window stays";
    EXPECT_TRUE(await(control.isVisible()).value());

    ASSERT_TRUE(await(control.setClosable(true)).has_value());
    EXPECT_FALSE(closeGreyed(window));
    // SendMessageW returns only after the window has handled the message, so the result can be
    // checked at once.
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window)) << "closing works again";
}

// Where the application decides, a close reaches it and the window stays
// (the application ends the process itself when it agrees). A close while
// it has not answered the last one is that same close; one after its
// answer asks again; while closing is not allowed it is not asked at all.
TEST_F(WindowControlPlugin, TheApplicationDecidesEachCloseOnce) {
    int decided = 0;
    control.setCloseRequestHandler([&] { ++decided; });
    ShowWindow(window, SW_SHOW);
    // Runs the work waiting on the event loop, so that the question reaches the handler and its
    // answer gets back. Messages sent before a settle() therefore count as closes without an
    // answer.
    auto settle = [] { ui::EventLoop::instance().drainPosted(); };
    // The close button and Alt+F4 arrive as the system command, the
    // taskbar's Close as WM_CLOSE itself; all three before any answer.
    SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    SendMessageW(window, WM_CLOSE, 0, 0);
    SendMessageW(window, WM_CLOSE, 0, 0);
    settle();
    // Three closes, one question: the second and third came before the first was answered.
    EXPECT_EQ(decided, 1);
    ASSERT_TRUE(IsWindow(window)) << "the application decides";

    SendMessageW(window, WM_CLOSE, 0, 0);
    settle();
    EXPECT_EQ(decided, 2) << "asked again after its answer";

    ASSERT_TRUE(await(control.setClosable(false)).has_value());
    SendMessageW(window, WM_CLOSE, 0, 0);
    settle();
    EXPECT_EQ(decided, 2) << "not asked while closing is not allowed";
    ASSERT_TRUE(await(control.setClosable(true)).has_value());

    // Given back, the decision is the window's own again.
    control.setCloseRequestHandler({});
    // No settle() is needed: with no handler to ask, the window closes while the message is being
    // handled. The count stays at 2, so the former handler was not called.
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(decided, 2);
}

TEST_F(WindowControlPlugin, WithoutATopLevelWindowOnlyReadinessAnswers) {
    // The view taken out of its window: the plug-in has nothing to act on.
    SetParent(view, nullptr);
    // Readiness is a question with a plain false as its answer, while the calls that need a window
    // fail with an error of their own.
    EXPECT_FALSE(await(control.ensureInitialized()).value());
    EXPECT_EQ(await(control.getBounds()).error().code, window_control::protocol::kNoWindow);
    EXPECT_EQ(await(control.waitUntilReadyToShow()).error().code, window_control::protocol::kNoWindow);
    // The plug-in is not registered again in between, so it has to find the window anew once the
    // view is back in one.
    SetParent(view, window);
    EXPECT_TRUE(await(control.ensureInitialized()).value());
}

TEST_F(WindowControlPlugin, WithoutThePluginCallsFailAsUnavailable) {
    // With the registrar gone nothing serves the channel, which gives a different error from an
    // unknown method on a served channel.
    windowRegistrar.reset();
    EXPECT_EQ(await(control.ensureInitialized()).error().code, ui::ChannelError::unavailable);
}

// Logical pixels follow the window's DPI; Wine takes the DPI from LogPixels
// when a process starts, so the check runs in a child process.
TEST_F(WindowControlPlugin, LogicalPixelsScaleWithTheWindowDpi) {
    // A child never starts a further child.
    if (kavro_test::isChild()) GTEST_SKIP();
    auto output = plugin_test::runChildAtDpi(L"WindowControlChild.ScaledBounds", 144);
    ASSERT_TRUE(output.has_value());
    // At 144 DPI the scale is 1.5. The child asks for 100.5, 20 and 760 by 540: 150.75 is cut to
    // 150, and the others give 30, 1140 and 810.
    EXPECT_NE(output->find("PHYSICAL 150 30 1140 810\n"), std::string::npos) << *output;
    // Converted back, 150 / 1.5 is 100: the half pixel asked for was lost in the truncation.
    EXPECT_NE(output->find("LOGICAL 100 20 760 540\n"), std::string::npos) << *output;
}

// On a desktop with displays of different scale, a position taken from the
// screen-information plug-in lands on that display, converted with its
// scale. Xvfb has one screen; the conversion itself is checked on tables of
// such desktops in desktop_space_test and the start-up tests.
TEST_F(WindowControlPlugin, PositionOnADisplayOfAnotherScaleLandsThere) {
    auto displays = await(screens.getAllDisplays()).value();
    // The first display whose scale differs from that of the first one in the list; on a desktop
    // with a single scale there is none and the test is skipped.
    auto other = std::find_if(displays.begin(), displays.end(), [&](const screen_info::Display& d) {
        return d.scaleFactor != displays.front().scaleFactor;
    });
    if (other == displays.end()) GTEST_SKIP() << "needs two displays of different scale; this desktop has none";
    ASSERT_TRUE(await(control.setPosition(other->visiblePosition->x + 10, other->visiblePosition->y + 10)).has_value());
    // Gives null when the window lies on no display, and the assertion below then stops the test
    // instead of comparing with the nearest one.
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONULL);
    MONITORINFO info{sizeof(info)};
    ASSERT_TRUE(GetMonitorInfoW(monitor, &info));
    RECT r = windowRect();
    // Ten logical pixels into the work area are 10 times the scale in physical ones, 15 at 1.5.
    // The tolerance of 1 allows for the truncation.
    EXPECT_NEAR(r.left, info.rcWork.left + 10 * other->scaleFactor, 1);
    EXPECT_NEAR(r.top, info.rcWork.top + 10 * other->scaleFactor, 1);
    // A scale of 1.5 means 144 DPI, so the window has also taken on the DPI of the display it
    // landed on.
    EXPECT_EQ(ui::windowDpi(window), static_cast<unsigned>(other->scaleFactor * 96));
}

// A suite of its own, so that the parent test can name exactly the one test its child process
// should run.
class WindowControlChild : public plugin_test::PluginFixture {};

TEST_F(WindowControlChild, ScaledBounds) {
    if (!kavro_test::isChild()) GTEST_SKIP() << "runs as a child of LogicalPixelsScaleWithTheWindowDpi";
    ASSERT_TRUE(await(control.setSize(760, 540)).has_value());
    ASSERT_TRUE(await(control.setPosition(100.5, 20)).has_value());
    RECT r = windowRect();
    auto bounds = await(control.getBounds()).value();
    // The parent searches for these two lines word for word, so a change to the format has to be
    // made there as well. %g prints whole values without decimals, as in "100".
    std::printf("PHYSICAL %ld %ld %ld %ld\nLOGICAL %g %g %g %g\n", r.left, r.top, r.right - r.left, r.bottom - r.top,
                bounds.x, bounds.y, bounds.width, bounds.height);
    std::fflush(stdout);
}

}  // namespace
