#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "test_theme.h"
#include "ui/async/event_loop.h"
#include "ui/layout/box.h"
#include "ui/layout/flex.h"
#include "ui/view.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/theme.h"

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

// The host shows its window from the next-frame callback; showing sends
// messages that draw again (WM_SIZE, WM_PAINT), so the frame must be closed
// by then.
TEST(View, NextFrameCallbacksRunAfterTheFrameIsClosed) {
    auto view = View::create(760, 540);
    ASSERT_NE(view, nullptr);
    bool called = false;
    long drawnInside = -1;
    view->onNextFrame([&] {
        called = true;
        long before = view->pipeline().frameCount();
        view->forceRedraw();
        drawnInside = view->pipeline().frameCount() - before;
    });
    EXPECT_TRUE(runApp(test_theme::themed(Center{FilledButton{"OK", [] {}}})));
    ASSERT_TRUE(EventLoop::instance().runUntil([&] { return called; }, std::chrono::seconds(10)));
    EXPECT_EQ(drawnInside, 1) << "a frame drawn from the callback is a whole new frame";
}

// A draw queued by one view never lands on whatever object the user-data
// slot of its window handle names by the time it runs.
TEST(View, QueuedDrawReachesItsOwnViewWhateverItsHandleSays) {
    auto first = View::create(300, 200);
    auto second = View::create(300, 200);
    ASSERT_TRUE(first && second);
    first->setRoot(Center{});
    second->setRoot(Center{});
    ASSERT_TRUE(EventLoop::instance().runUntil(
        [&] { return first->pipeline().frameCount() > 0 && second->pipeline().frameCount() > 0; },
        std::chrono::seconds(10)));
    long firstFrames = first->pipeline().frameCount(), secondFrames = second->pipeline().frameCount();

    first->pipeline().scheduleFrame();
    LONG_PTR own = SetWindowLongPtrW(first->hwnd(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(second.get()));
    EventLoop::instance().runUntil([&] { return first->pipeline().frameCount() > firstFrames; },
                                   std::chrono::seconds(2));
    SetWindowLongPtrW(first->hwnd(), GWLP_USERDATA, own);
    EXPECT_EQ(first->pipeline().frameCount(), firstFrames + 1);
    EXPECT_EQ(second->pipeline().frameCount(), secondFrames);

    // Queued, then the view goes: the draw finds nothing to do.
    first->pipeline().scheduleFrame();
    first.reset();
    EventLoop::instance().runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(second->pipeline().frameCount(), secondFrames);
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

namespace high_contrast {

constexpr SystemColors kScheme{.window = Color::rgb(0x000000),
                               .windowText = Color::rgb(0xFFFFFF),
                               .highlight = Color::rgb(0x1AEBFF),
                               .highlightText = Color::rgb(0x000000),
                               .buttonFace = Color::rgb(0x000000),
                               .buttonText = Color::rgb(0xFFFFFF),
                               .grayText = Color::rgb(0x3FF23F),
                               .hotlight = Color::rgb(0xFFFF00)};

// What the deepest component saw of the theme, each time it was built.
std::vector<Color> seen;

struct Leaf {
    Widget build(BuildContext& context) const {
        seen.push_back(*themeOf(context).data.pageBackground);
        return Center{FilledButton{"OK", [] {}}};
    }
};

// Builds its theme from the system's high-contrast colours, as an
// application does.
struct SystemThemed {
    Widget build(BuildContext&) const {
        ThemeData data = test_theme::data();
        if (auto system = highContrastColors()) {
            data.pageBackground = system->window;
            data.highContrast = system;
        }
        return Theme{data, Center{Leaf{}}};
    }
};

}  // namespace high_contrast

// High contrast turned on or off reaches every component at once, whichever
// message announces it; messages that change nothing rebuild nothing.
TEST(View, HighContrastSwitchedOnAndOffRebuildsTheTreeLive) {
    using high_contrast::seen;
    std::optional<SystemColors> system;
    SystemColorsSource previous = replaceSystemColorsSource([&] { return system; });
    {
        auto view = View::create(760, 540);
        ASSERT_NE(view, nullptr);
        seen.clear();
        ASSERT_TRUE(runApp(high_contrast::SystemThemed{}));
        view->forceRedraw();
        ASSERT_EQ(seen.size(), 1u);
        const Color normal = seen.back();
        ASSERT_NE(normal, high_contrast::kScheme.window);
        auto announce = [&](UINT message, WPARAM wParam, const wchar_t* setting) {
            view->handleTopLevelMessage(GetParent(view->hwnd()), message, wParam, reinterpret_cast<LPARAM>(setting));
            EventLoop::instance().runUntil([] { return false; }, std::chrono::milliseconds(100));
        };
        struct Step {
            const char* name;
            bool on;
            UINT message;
            WPARAM wParam;
            const wchar_t* setting;
            std::size_t builds;
        } steps[] = {
            {"unchanged setting", false, WM_SETTINGCHANGE, 0, L"WindowMetrics", 1},
            {"turned on", true, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, nullptr, 2},
            {"colours announced again", true, WM_SYSCOLORCHANGE, 0, nullptr, 2},
            {"turned off", false, WM_SETTINGCHANGE, 0, L"WindowsThemeElement", 3},
            {"on by colour change", true, WM_SYSCOLORCHANGE, 0, nullptr, 4},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.name);
            system = s.on ? std::optional<SystemColors>(high_contrast::kScheme) : std::nullopt;
            announce(s.message, s.wParam, s.setting);
            ASSERT_EQ(seen.size(), s.builds);
            EXPECT_EQ(seen.back(), s.on ? high_contrast::kScheme.window : normal);
        }
    }
    replaceSystemColorsSource(std::move(previous));
}
