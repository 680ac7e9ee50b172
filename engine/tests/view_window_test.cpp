#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "test_theme.h"
#include "ui/async/event_loop.h"
#include "ui/layout/box.h"
#include "ui/layout/flex.h"
#include "ui/view.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/text_field.h"

// The view in a real (hidden) window: frames drawn from the event loop
// before the window is shown, mouse and keyboard messages reaching the tree.

namespace {

using namespace ui;

LPARAM at(int x, int y) { return MAKELPARAM(x, y); }

TEST(View, DrawsItsFirstFrameWhileHiddenOnlyOnceARootIsMounted) {
    auto view = View::create(760, 540);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(View::current(), view.get());
    EXPECT_FALSE(IsWindowVisible(view->hwnd()));

    bool drawn = false;
    view->onNextFrame([&] { drawn = true; });
    view->forceRedraw();  // nothing mounted: no frame
    EventLoop::instance().runUntil([&] { return drawn; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(drawn);

    EXPECT_TRUE(runApp(test_theme::themed(Center{FilledButton{"OK", [] {}}})));
    EXPECT_TRUE(EventLoop::instance().runUntil([&] { return drawn; }, std::chrono::seconds(10)));
    EXPECT_EQ(view->pipeline().frameCount(), 1);

    view.reset();
    EXPECT_EQ(View::current(), nullptr);
    EXPECT_FALSE(runApp(Center{}));
}

TEST(View, MouseAndKeyboardMessagesReachTheTree) {
    auto view = View::create(760, 540);
    ASSERT_NE(view, nullptr);
    TextEditingController text;
    int presses = 0;
    view->setRoot(test_theme::themed(Column{
        .crossAxis = CrossAxis::stretch,
        .children = {SizedBox{.height = 100, .child = Center{FilledButton{"Press", [&] { ++presses; }}}},
                     TextField{.controller = &text}}}));
    long frames = 0;
    EventLoop::instance().runUntil([&] { return (frames = view->pipeline().frameCount()) > 0; }, std::chrono::seconds(10));
    ASSERT_GT(frames, 0);

    HWND hwnd = view->hwnd();
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, at(380, 50));
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(380, 50));
    SendMessageW(hwnd, WM_LBUTTONUP, 0, at(380, 50));
    EXPECT_EQ(presses, 1);

    // Click into the field, type (a character outside the BMP arrives as a
    // surrogate pair), press Backspace.
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(200, 120));
    SendMessageW(hwnd, WM_LBUTTONUP, 0, at(200, 120));
    for (wchar_t c : std::wstring(L"ab\xD83D\xDE00" L"c")) SendMessageW(hwnd, WM_CHAR, c, 0);
    SendMessageW(hwnd, WM_KEYDOWN, VK_BACK, 0);
    EXPECT_EQ(text.text(), "ab\xF0\x9F\x98\x80");
    // Ctrl+A arrives as a key and as the control character 0x01, which
    // must not be typed.
    SendMessageW(hwnd, WM_CHAR, 0x01, 0);
    EXPECT_EQ(text.text(), "ab\xF0\x9F\x98\x80");

    // Tab goes back to the button; Enter presses it.
    SendMessageW(hwnd, WM_KEYDOWN, VK_TAB, 0);
    SendMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(presses, 2);
}

}  // namespace
