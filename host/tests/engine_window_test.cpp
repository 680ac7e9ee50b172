#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine_window.h"
#include "message_loop.h"
#include "screen_info/protocol.h"
#include "test_support.h"
#include "ui/async/event_loop.h"
#include "ui/channels/method_channel.h"
#include "ui/io/process.h"
#include "window_control/client.h"
#include "window_control/protocol.h"

namespace {

// host_tests.exe finds the stand-in application module in this folder next
// to itself, the way the program finds data/app.dll.
constexpr wchar_t kTestDataRoot[] = L"host_test_data";

// Searches top-level windows by class and title, which is why the tests here give their windows
// different titles.
HWND findWindow(const wchar_t* title) { return FindWindowW(WindowClassRegistry::className(), title); }

// Takes the WM_QUIT out of the queue as it looks, so a second call answers false unless another
// quit was posted.
bool quitPosted() {
    MSG message;
    return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
}

template <class F>
F testAppFunction(const char* name) {
    // GetModuleHandleW does not load anything: the result is null unless the engine has already
    // loaded the module, so call this after the application has started.
    HMODULE app = GetModuleHandleW(L"app.dll");
    return app ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(app, name))) : nullptr;
}

std::wstring className(HWND window) {
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    return name;
}

TEST(EngineWindow, HiddenUntilTheFirstFrameThenShownWithTheViewAsContent) {
    EngineWindow window(ui::Project{.dataRoot = kTestDataRoot, .entrypointArguments = {"alpha", "one two", ""}});
    ASSERT_TRUE(window.Create(L"engine window", {10, 10}, {760, 540}));
    // Makes the destruction at the end of this test post the WM_QUIT that the last line looks for.
    window.SetQuitOnDestroy(true);
    HWND handle = findWindow(L"engine window");
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(IsWindowVisible(handle)) << "nothing is drawn before the application mounts its content";

    ASSERT_TRUE(kavro_test::pumpUntil([&] { return IsWindowVisible(handle) != 0; }));

    auto arguments = testAppFunction<const std::vector<std::string>* (*)()>("test_app_arguments");
    ASSERT_NE(arguments, nullptr);
    EXPECT_EQ(*arguments(), (std::vector<std::string>{"alpha", "one two", ""}));
    // The counter is a static of the module, so a second call of the entry point while the module
    // stays loaded would make it 2.
    EXPECT_EQ(testAppFunction<int (*)()>("test_app_entry_calls")(), 1);

    HWND view = GetWindow(handle, GW_CHILD);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(className(view), L"KavroWidgetView");
    RECT client{}, content{};
    GetClientRect(handle, &client);
    GetClientRect(view, &content);
    // Client rectangles start at 0,0, so equal right and bottom edges mean equal width and height.
    EXPECT_EQ(content.right, client.right);
    EXPECT_EQ(content.bottom, client.bottom);
    EXPECT_EQ(GetFocus(), view);

    // Resizing the top-level window (as the window-control plug-in does)
    // makes the view fill the new client area.
    SetWindowPos(handle, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(handle, &client);
    GetClientRect(view, &content);
    EXPECT_EQ(content.right, client.right);
    EXPECT_EQ(content.bottom, client.bottom);

    // A font change reaches the engine without disturbing the window.
    SendMessageW(handle, WM_FONTCHANGE, 0, 0);
    EXPECT_TRUE(IsWindow(view));

    // Drains any quit left in this thread's queue, so that the one found after DestroyWindow can
    // only come from this window.
    while (quitPosted()) {
    }
    // Destruction is synchronous: the window has handled WM_DESTROY when the call returns, so the
    // checks below need no pumping.
    DestroyWindow(handle);
    EXPECT_EQ(ui::Engine::current(), nullptr) << "the engine is shut down with the native window";
    EXPECT_FALSE(IsWindow(view));
    EXPECT_TRUE(quitPosted());
}

// Until a host places it, the view is a top-level window: one carrying
// WS_VISIBLE would appear on the screen on its own (Wine maps it at once),
// empty, before the host's window.
TEST(EngineWindow, TheViewStaysHiddenUntilTheHostPlacesIt) {
    auto controller = ui::ViewController::create(760, 540, ui::Project{.dataRoot = kTestDataRoot});
    ASSERT_NE(controller->view(), nullptr);
    HWND view = controller->view()->nativeWindow();
    // GetAncestor gives the desktop as the parent of a top-level window. The view has that parent
    // although its style already carries WS_CHILD.
    EXPECT_EQ(GetAncestor(view, GA_PARENT), GetDesktopWindow());
    EXPECT_TRUE(GetWindowLongPtrW(view, GWL_STYLE) & WS_CHILD);
    EXPECT_FALSE(GetWindowLongPtrW(view, GWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(IsWindowVisible(view));
}

TEST(EngineWindow, RegistersBothPluginsOnTheEnginesChannels) {
    EngineWindow window(ui::Project{.dataRoot = kTestDataRoot});
    ASSERT_TRUE(window.Create(L"plug-ins", {10, 10}, {760, 540}));
    ui::Messenger* messenger = &ui::Engine::current()->messenger();
    EXPECT_TRUE(messenger->hasHandler(screen_info::protocol::kChannel));
    EXPECT_TRUE(messenger->hasHandler(window_control::protocol::kChannel));

    // The window-control plug-in acts on this very window.
    ui::MethodChannel channel(window_control::protocol::kChannel, messenger);
    // The call returns before the answer exists; it becomes done only while messages are pumped.
    auto title = channel.invoke(window_control::protocol::kGetTitle);
    ASSERT_TRUE(kavro_test::pumpUntil([&] { return title.done(); }));
    auto answer = title.result();
    ASSERT_TRUE(answer.has_value());
    // An answer that is not a string is compared as "" and so fails, instead of dereferencing
    // null.
    EXPECT_EQ(answer->asString() ? *answer->asString() : "", "plug-ins");
}

TEST(EngineWindow, NeverShownWithoutContent) {
    EngineWindow window(ui::Project{.dataRoot = kTestDataRoot, .entrypointArguments = {"no-mount"}});
    ASSERT_TRUE(window.Create(L"no content", {10, 10}, {760, 540}));
    HWND handle = findWindow(L"no content");
    // The condition is never met, so the pump runs for the full 1.5 seconds and gives a late frame
    // the chance to show the window.
    kavro_test::pumpUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_FALSE(IsWindowVisible(handle));
}

TEST(EngineWindow, WithoutAnApplicationModuleCreateFailsAndTellsWhy) {
    if (kavro_test::isChild()) GTEST_SKIP();
    auto output = kavro_test::runChild(L"EngineWindowChild.CreateWithoutModule");
    ASSERT_TRUE(output.has_value());
    EXPECT_NE(output->find("CREATE false\n"), std::string::npos) << *output;
    EXPECT_NE(output->find("Failed to create view controller.\n"), std::string::npos) << *output;
    EXPECT_NE(output->find("VISIBLE 0\n"), std::string::npos) << *output;
    EXPECT_NE(output->find("ENGINE none\n"), std::string::npos) << *output;
}

TEST(EngineWindowChild, CreateWithoutModule) {
    if (!kavro_test::isChild()) GTEST_SKIP() << "runs as a child of WithoutAnApplicationModuleCreateFailsAndTellsWhy";
    // Standard error joins standard output, which the parent reads.
    _dup2(_fileno(stdout), _fileno(stderr));
    EngineWindow window(ui::Project{.dataRoot = L"no such folder"});
    bool created = window.Create(L"no module", {10, 10}, {760, 540});
    // Both streams now share one descriptor but keep separate buffers, so the error text is
    // flushed before the report is printed.
    std::fflush(stderr);
    HWND handle = findWindow(L"no module");
    kavro_test::pumpUntil([] { return false; }, std::chrono::milliseconds(500));
    // A window that cannot be found is reported as not visible, so VISIBLE 0 covers both a hidden
    // window and none at all.
    std::printf("CREATE %s\nVISIBLE %d\nENGINE %s\n", created ? "true" : "false",
                handle ? IsWindowVisible(handle) : 0, ui::Engine::current() ? "running" : "none");
    std::fflush(stdout);
}

// Closing the window ends the process with the code that the application
// decides on when asked, and the message loop with 0 when no application
// decides.
TEST(EngineWindow, ClosingEndsTheProcessWithTheCodeTheApplicationSet) {
    if (kavro_test::isChild()) GTEST_SKIP();
    struct Case {
        // A null code removes the variable, so the child sets no exit code. The "0" case differs:
        // there the child does send a code, which happens to equal the default.
        const wchar_t* code;
        DWORD exitCode;
    } cases[] = {{nullptr, 0}, {L"1", 1}, {L"7", 7}, {L"0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exitCode);
        SetEnvironmentVariableW(L"KAVRO_TEST_CLOSE_CODE", c.code);
        auto run = kavro_test::runChildWithExitCode(L"EngineWindowChild.ClosedByTheUser");
        // The child takes its environment from this process, so the variable is cleared before the
        // next child starts.
        SetEnvironmentVariableW(L"KAVRO_TEST_CLOSE_CODE", nullptr);
        ASSERT_TRUE(run.has_value());
        // A child whose assertions fail also exits with 1, as gtest does. The printed line proves
        // that the code came from the message loop.
        EXPECT_NE(run->output.find("LOOP ENDED\n"), std::string::npos) << run->output;
        EXPECT_EQ(run->exitCode, c.exitCode) << run->output;
    }
}

TEST(EngineWindowChild, ClosedByTheUser) {
    if (!kavro_test::isChild()) GTEST_SKIP() << "runs as a child of ClosingEndsTheProcessWithTheCodeTheApplicationSet";
    EngineWindow window(ui::Project{.dataRoot = kTestDataRoot});
    ASSERT_TRUE(window.Create(L"closed by the user", {10, 10}, {760, 540}));
    window.SetQuitOnDestroy(true);
    HWND handle = findWindow(L"closed by the user");
    ASSERT_TRUE(kavro_test::pumpUntil([&] { return IsWindowVisible(handle) != 0; }));

    wchar_t code[16] = {};
    if (GetEnvironmentVariableW(L"KAVRO_TEST_CLOSE_CODE", code, 16) > 0) {
        // The child plays an application that agrees to every close with
        // this code. Where the program's application ends the process at
        // once (ui::requestExit), the child ends the loop with the code,
        // so that the parent sees the loop end in every case.
        const int agreed = _wtoi(code);
        ui::setExitHandler([](int exitCode) { PostQuitMessage(exitCode); });
        window_control::WindowControl(&ui::Engine::current()->messenger()).setCloseRequestHandler([agreed] {
            ui::requestExit(agreed);
        });
    }
    // The title bar's close button.
    PostMessageW(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
    int exitCode = RunMessageLoop();
    std::printf("LOOP ENDED\n");
    std::fflush(stdout);
    ExitProcess(static_cast<UINT>(exitCode));
}

}  // namespace
