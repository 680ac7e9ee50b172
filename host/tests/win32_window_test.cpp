/*
 * Checks a native window wrapper by creating real windows and asking Windows itself for the
 * outcome: rectangles, styles, class registration, focus and queued messages. Two small subclasses
 * record the creation and destruction hooks and expose the handle, so a test can compare what the
 * wrapper reports with what the system holds. The tests share process-wide state, namely the
 * window count, the registered class and the thread's message queue, so their window objects are
 * locals that are gone before the next test starts. Real scaling is measured in child processes,
 * which print the rectangle they got for the parent to parse.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "test_support.h"
#include "win32_window.h"

namespace {

// A window with a plain child as its content, which counts its hooks.
class ProbeWindow : public Win32Window {
public:
    // The hook's answer; false makes Create report failure although the native window already
    // exists.
    bool createdResult = true;
    bool withContent = true;
    int createdCalls = 0;
    int destroyedCalls = 0;
    // Once attached this is a child window, which Windows destroys together with its parent. A
    // second Create with content overwrites the handle.
    HWND content = nullptr;

    HWND Handle() const { return WindowHandle(); }
    RECT Client() const { return ClientArea(); }

protected:
    bool OnWindowCreated() override {
        ++createdCalls;
        if (withContent) {
            // Made the way the engine makes its view: hidden, with the
            // child style, and without a parent until it is attached.
            content = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
            // Done in two steps because CreateWindowExW refuses WS_CHILD without a parent. Writing
            // the whole style also drops WS_POPUP.
            SetWindowLongPtrW(content, GWL_STYLE, WS_CHILD);
            AttachContent(content);
        }
        return createdResult;
    }
    void OnWindowDestroyed() override { ++destroyedCalls; }
};

// Outer rectangle in screen coordinates, frame included. If the call fails, the zeros of the
// initialiser remain.
RECT windowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

RECT childRectInParent(HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    // A RECT is laid out as two POINTs, so a count of 2 maps both corners at once. A child at
    // screen (18, 40) whose parent's client area starts there too becomes (0, 0), which compares
    // directly with the client rectangle.
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Asks Windows instead of the registry's own flag, so that a test can check one against the other.
bool classRegistered() {
    WNDCLASSEXW info{sizeof(info)};
    return GetClassInfoExW(GetModuleHandleW(nullptr), WindowClassRegistry::className(), &info) != 0;
}

// Takes the quit message off the queue, so a second call gives false unless another was posted.
bool quitPosted() {
    MSG message;
    return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
}

// The program's window ({10, 10}, {760, 540}) at each DPI, truncated toward
// zero: what ScaleToDpi gives and what Create makes on a monitor of that DPI.
struct ScaledRectangle {
    // The scale is dpi / 96: 108 gives 1.125, so a height of 540 becomes 607.5 and is listed as
    // 607.
    unsigned dpi;
    long x, y, width, height;
};
// The rows for 108, 120 and 168 DPI contain a fraction, which tells truncation from rounding: at
// 168 DPI, 10 becomes 17.5 and must give 17, not 18.
constexpr ScaledRectangle kScaledRectangles[] = {
    {96, 10, 10, 760, 540},   {108, 11, 11, 855, 607},  {120, 12, 12, 950, 675},
    {144, 15, 15, 1140, 810}, {168, 17, 17, 1330, 945}, {192, 20, 20, 1520, 1080},
};

TEST(ScaleToDpi, TruncatesTowardZero) {
    for (const auto& row : kScaledRectangles) {
        SCOPED_TRACE(row.dpi);
        // The origin's x and y are both 10, so one check covers the two.
        EXPECT_EQ(ScaleToDpi(10, row.dpi), row.x);
        EXPECT_EQ(ScaleToDpi(760, row.dpi), row.width);
        EXPECT_EQ(ScaleToDpi(540, row.dpi), row.height);
    }
}

TEST(Win32Window, CreatesAHiddenWindowAtTheGivenOuterRectangle) {
    ProbeWindow window;
    ASSERT_TRUE(window.Create(L"Setup - Kavro Proxy", {10, 10}, {760, 540}));
    HWND handle = window.Handle();
    ASSERT_NE(handle, nullptr);
    RECT r = windowRect(handle);
    // This test program runs at the prefix's default 96 DPI.
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.right - r.left, 760);
    EXPECT_EQ(r.bottom - r.top, 540);
    EXPECT_FALSE(IsWindowVisible(handle));
    // The mask lets other style bits through but demands every bit of the overlapped-window group.
    EXPECT_EQ(GetWindowLongPtrW(handle, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    // Windows adds WS_EX_WINDOWEDGE to framed windows by itself, so it is masked out; another
    // extended style would fail the check.
    EXPECT_EQ(GetWindowLongPtrW(handle, GWL_EXSTYLE) & ~(WS_EX_WINDOWEDGE), 0);
    wchar_t title[64];
    GetWindowTextW(handle, title, 64);
    EXPECT_STREQ(title, L"Setup - Kavro Proxy");
    EXPECT_EQ(GetClassLongPtrW(handle, GCL_STYLE), CS_HREDRAW | CS_VREDRAW);
    EXPECT_NE(GetClassLongPtrW(handle, GCLP_HICON), 0) << "icon group 101 of the executable";
    // With a null brush Windows does not erase the background before painting.
    EXPECT_EQ(GetClassLongPtrW(handle, GCLP_HBRBACKGROUND), 0);
    EXPECT_EQ(window.createdCalls, 1);
}

TEST(Win32Window, ShowAnswersWhetherTheWindowWasVisibleBefore) {
    ProbeWindow window;
    ASSERT_TRUE(window.Create(L"show", {10, 10}, {300, 200}));
    // The answer is the earlier visibility, not success: the first call gives false even though it
    // makes the window visible.
    EXPECT_FALSE(window.Show());
    EXPECT_TRUE(IsWindowVisible(window.Handle()));
    EXPECT_TRUE(window.Show());
}

TEST(Win32Window, CountsObjectsAndKeepsTheClassUntilTheLastOneGoes) {
    // Later counts are taken relative to this one. The class checks at the end also need no other
    // window object to be alive.
    int before = activeWindowCount;
    {
        ProbeWindow first;
        // The count follows the object and not the native window: it has risen before Create runs.
        EXPECT_EQ(activeWindowCount, before + 1);
        ASSERT_TRUE(first.Create(L"first", {10, 10}, {300, 200}));
        {
            ProbeWindow second;
            EXPECT_EQ(activeWindowCount, before + 2);
            ASSERT_TRUE(second.Create(L"second", {20, 20}, {300, 200}));
        }
        EXPECT_EQ(activeWindowCount, before + 1);
        EXPECT_TRUE(classRegistered()) << "another window object still needs the class";
        EXPECT_TRUE(WindowClassRegistry::instance().classRegistered);
    }
    EXPECT_EQ(activeWindowCount, before);
    EXPECT_FALSE(classRegistered());
    EXPECT_FALSE(WindowClassRegistry::instance().classRegistered);
}

TEST(Win32Window, SecondCreateReplacesTheFirstWindowAndReusesTheClass) {
    ProbeWindow window;
    ASSERT_TRUE(window.Create(L"one", {10, 10}, {300, 200}));
    HWND first = window.Handle();
    ASSERT_TRUE(window.Create(L"two", {30, 30}, {400, 300}));
    // The old handle is dead once the second Create returns, so a handle fetched earlier must not
    // be kept across it.
    EXPECT_FALSE(IsWindow(first));
    EXPECT_TRUE(IsWindow(window.Handle()));
    EXPECT_NE(window.Handle(), first);
    EXPECT_TRUE(classRegistered());
}

TEST(Win32Window, FailedOnWindowCreatedFailsCreateAndStaysHidden) {
    ProbeWindow window;
    window.createdResult = false;
    EXPECT_FALSE(window.Create(L"failing", {10, 10}, {300, 200}));
    // A failing hook does not undo the native window; it stays with the object, hidden.
    ASSERT_NE(window.Handle(), nullptr);
    EXPECT_FALSE(IsWindowVisible(window.Handle()));
}

TEST(Win32Window, SizeMessagesFitTheContentToTheClientArea) {
    ProbeWindow window;
    ASSERT_TRUE(window.Create(L"size", {10, 10}, {400, 300}));
    HWND handle = window.Handle();
    window.Show();

    // Reads both rectangles afresh at each call, so it can be repeated after every change of
    // state.
    auto expectContentFillsClient = [&](const char* when) {
        SCOPED_TRACE(when);
        RECT client = window.Client();
        RECT content = childRectInParent(window.content);
        EXPECT_EQ(content.left, client.left);
        EXPECT_EQ(content.top, client.top);
        EXPECT_EQ(content.right, client.right);
        EXPECT_EQ(content.bottom, client.bottom);
    };
    expectContentFillsClient("after attaching");
    EXPECT_EQ(GetParent(window.content), handle);

    // The size is the outer one, and SWP_NOMOVE makes the zero position irrelevant. The window
    // belongs to this thread, so its size message is handled before SetWindowPos returns and no
    // pumping is needed.
    SetWindowPos(handle, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER);
    expectContentFillsClient("after a resize");

    ShowWindow(handle, SW_MINIMIZE);
    kavro_test::pumpUntil([&] { return IsIconic(handle) != 0; });
    // The size message of minimising moves the content to the client
    // rectangle reported at that moment.
    expectContentFillsClient("while minimised");

    ShowWindow(handle, SW_RESTORE);
    kavro_test::pumpUntil([&] { return !IsIconic(handle); });
    expectContentFillsClient("after restoring");
    RECT content = childRectInParent(window.content);
    // The outer width is 640 and the frame takes a little of it, so over 600 shows that the
    // content really grew back and does not merely match a tiny client area.
    EXPECT_GT(content.right - content.left, 600);
}

TEST(Win32Window, AttachedContentAppearsWithTheWindow) {
    ProbeWindow window;
    ASSERT_TRUE(window.Create(L"content shown", {10, 10}, {400, 300}));
    ASSERT_EQ(GetParent(window.content), window.Handle());
    // WS_VISIBLE is the child's own flag, while IsWindowVisible also needs its parents to be
    // visible; hence true here and false on the next check until Show runs.
    EXPECT_TRUE(GetWindowLongPtrW(window.content, GWL_STYLE) & WS_VISIBLE) << "shown as a child";
    EXPECT_FALSE(IsWindowVisible(window.content)) << "hidden while its window is";
    window.Show();
    EXPECT_TRUE(IsWindowVisible(window.content));
}

TEST(Win32Window, ActivationAndDeactivationBothFocusTheContent) {
    ProbeWindow window;
    ASSERT_TRUE(window.Create(L"focus", {10, 10}, {400, 300}));
    HWND handle = window.Handle();
    window.Show();
    for (WPARAM state : {WPARAM(WA_ACTIVE), WPARAM(WA_INACTIVE), WPARAM(WA_CLICKACTIVE)}) {
        // Puts the focus back on the window itself, so that each message has to move it. Otherwise
        // the content would still hold it from the round before.
        SetFocus(handle);
        ASSERT_EQ(GetFocus(), handle);
        SendMessageW(handle, WM_ACTIVATE, state, 0);
        EXPECT_EQ(GetFocus(), window.content) << "WM_ACTIVATE " << state;
    }
}

TEST(Win32Window, DestroyMessageReleasesTheWindowAndPostsQuitWhenAsked) {
    // Drains quit messages left by earlier tests, which would make the round with quit set to
    // false fail.
    while (quitPosted()) {
    }
    for (bool quit : {false, true}) {
        SCOPED_TRACE(quit);
        ProbeWindow window;
        ASSERT_TRUE(window.Create(L"destroy", {10, 10}, {300, 200}));
        window.SetQuitOnDestroy(quit);
        // Read after Create, so that a hook call made while creating does not count.
        int hooksBefore = window.destroyedCalls;
        // Goes around Destroy on purpose: the object has to learn of the loss from the destroy
        // message and clear its handle.
        DestroyWindow(window.Handle());
        EXPECT_EQ(window.Handle(), nullptr);
        EXPECT_EQ(window.destroyedCalls, hooksBefore + 1);
        EXPECT_EQ(quitPosted(), quit);
        EXPECT_TRUE(classRegistered()) << "the object still lives";
    }
}

// Shows that one Destroy can run the hook twice, so an override must bear repeated calls, as
// ReleasingWindow does by checking for a parent.
TEST(Win32Window, DestroyRunsTheHookAgainInsideTheDestroyMessage) {
    ProbeWindow window;
    ASSERT_TRUE(window.Create(L"twice", {10, 10}, {300, 200}));
    HWND handle = window.Handle();
    int before = window.destroyedCalls;
    window.Destroy();
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(window.destroyedCalls, before + 2) << "once from Destroy, once from WM_DESTROY";
    window.Destroy();  // nothing left to destroy: only the hook runs
    EXPECT_EQ(window.destroyedCalls, before + 3);
}

// Lets its content go when the native window goes, as the engine's window
// destroys its view; the old handle then names a window that is not its
// content, as a reused handle would.
class ReleasingWindow : public Win32Window {
public:
    // Cleared before a second Create, so that the new window gets no content while the old handle
    // stays known.
    bool attach = true;
    HWND content = nullptr;
    HWND Handle() const { return WindowHandle(); }

protected:
    bool OnWindowCreated() override {
        if (attach) {
            // Made the way the engine makes its view: hidden, with the
            // child style, and without a parent until it is attached.
            content = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
            SetWindowLongPtrW(content, GWL_STYLE, WS_CHILD);
            AttachContent(content);
        }
        return true;
    }
    void OnWindowDestroyed() override {
        // After the first release the content has no parent, so a repeated call of the hook ends
        // here.
        if (content == nullptr || GetParent(content) == nullptr) return;
        // The content must be detached while its parent still exists; a child left attached would
        // be destroyed along with it.
        SetParent(content, nullptr);
        // SetParent leaves the style alone, so it is changed by hand. For a popup GetParent gives
        // the owner, here null, and that is what the check above relies on.
        SetWindowLongPtrW(content, GWL_STYLE, WS_POPUP);
        SetWindowPos(content, nullptr, 0, 0, 10, 10, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
};

TEST(Win32Window, ForgetsItsContentWhenTheWindowGoes) {
    ReleasingWindow window;
    ASSERT_TRUE(window.Create(L"releasing", {10, 10}, {400, 300}));
    HWND stranger = window.content;
    ASSERT_NE(stranger, nullptr);
    window.attach = false;
    // This tears down the first window and runs the releasing hook. With attach now false, the
    // stranger could be moved or focused only through a content handle that the wrapper had kept.
    ASSERT_TRUE(window.Create(L"releasing", {10, 10}, {400, 300}));
    ASSERT_TRUE(IsWindow(stranger));
    ASSERT_EQ(GetParent(stranger), nullptr);
    RECT before = windowRect(stranger);

    // Resizing and activation are the two events that act on content in the tests above, so both
    // are tried here.
    SetWindowPos(window.Handle(), nullptr, 0, 0, 500, 350, SWP_NOMOVE | SWP_NOZORDER);
    SendMessageW(window.Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
    RECT after = windowRect(stranger);
    EXPECT_EQ(after.right - after.left, before.right - before.left) << "not resized as content";
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    EXPECT_NE(GetFocus(), stranger);
    window.Destroy();
    // The stranger has no parent to take it down, so the test destroys it itself.
    DestroyWindow(stranger);
}

TEST(Win32Window, DpiChangeAppliesTheSuggestedRectangle) {
    ProbeWindow window;
    ASSERT_TRUE(window.Create(L"dpi", {10, 10}, {400, 300}));
    // 500 by 375 is 400 by 300 times 120 / 96, given as screen corners. It may live on the stack
    // because SendMessageW returns only after the message is handled.
    RECT suggested{50, 60, 50 + 500, 60 + 375};
    SendMessageW(window.Handle(), WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
    RECT r = windowRect(window.Handle());
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 60);
    EXPECT_EQ(r.right - r.left, 500);
    EXPECT_EQ(r.bottom - r.top, 375);
}

// The real scaling: Wine's DPI is the user's LogPixels setting, read when a
// process starts, so each DPI gets a child process of its own.
TEST(Win32Window, CreatesScaledToTheMonitorDpi) {
    // A child process must not start children of its own.
    if (kavro_test::isChild()) GTEST_SKIP();
    kavro_test::ScopedRegistryValue logPixels{L"Control Panel\\Desktop", L"LogPixels"};
    for (const auto& row : kScaledRectangles) {
        SCOPED_TRACE(row.dpi);
        logPixels.setDword(row.dpi);
        auto output = kavro_test::runChild(L"DpiChild.PrintCreatedRectangle");
        ASSERT_TRUE(output.has_value());
        // The output also holds the test framework's lines, so the marker is searched for; adding
        // 5 skips its four letters and the space.
        auto at = output->find("RECT ");
        ASSERT_NE(at, std::string::npos) << *output;
        std::istringstream values(output->substr(at + 5));
        // If the line is cut short, the values not read stay 0 and the checks below fail.
        long dpi = 0, x = 0, y = 0, width = 0, height = 0;
        values >> dpi >> x >> y >> width >> height;
        EXPECT_EQ(dpi, static_cast<long>(row.dpi));
        EXPECT_EQ(x, row.x);
        EXPECT_EQ(y, row.y);
        EXPECT_EQ(width, row.width);
        EXPECT_EQ(height, row.height);
    }
}

TEST(DpiChild, PrintCreatedRectangle) {
    if (!kavro_test::isChild()) GTEST_SKIP() << "runs as a child of CreatesScaledToTheMonitorDpi";
    ProbeWindow window;
    window.withContent = false;
    ASSERT_TRUE(window.Create(L"scaled", {10, 10}, {760, 540}));
    RECT r = windowRect(window.Handle());
    // The order of the fields must match the reading side in CreatesScaledToTheMonitorDpi.
    std::printf("RECT %u %ld %ld %ld %ld\n", GetDpiForWindow(window.Handle()), r.left, r.top, r.right - r.left,
                r.bottom - r.top);
    std::fflush(stdout);
}

}  // namespace
