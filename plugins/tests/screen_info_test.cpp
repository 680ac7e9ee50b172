#include <cstdio>
#include <vector>

#include "plugin_fixture.h"
#include "test_support.h"

namespace {

using plugin_test::await;

class ScreenInfoPlugin : public plugin_test::PluginFixture {};

std::vector<MONITORINFO> monitors() {
    std::vector<MONITORINFO> all;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM list) -> BOOL {
            // The first member is cbSize, which GetMonitorInfoW needs; the braces set the rest to
            // zero.
            MONITORINFO info{sizeof(info)};
            GetMonitorInfoW(monitor, &info);
            reinterpret_cast<std::vector<MONITORINFO>*>(list)->push_back(info);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    return all;
}

TEST_F(ScreenInfoPlugin, DisplaysMatchTheSystemsMonitorsAndWorkAreas) {
    auto expected = monitors();
    auto displays = await(screens.getAllDisplays()).value();
    // The loop uses one index for both lists, so the sizes must agree first. The order agrees
    // because both sides collect monitors with EnumDisplayMonitors.
    ASSERT_EQ(displays.size(), expected.size());
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const auto& m = expected[i];
        const auto& d = displays[i];
        // Logical and physical sizes can be equal only at scale 1, which the scaleFactor check
        // below demands.
        EXPECT_EQ(d.size.width, m.rcMonitor.right - m.rcMonitor.left);
        EXPECT_EQ(d.size.height, m.rcMonitor.bottom - m.rcMonitor.top);
        ASSERT_TRUE(d.visiblePosition && d.visibleSize);
        EXPECT_EQ(d.visiblePosition->x, m.rcWork.left);
        EXPECT_EQ(d.visiblePosition->y, m.rcWork.top);
        EXPECT_EQ(d.visibleSize->width, m.rcWork.right - m.rcWork.left);
        EXPECT_EQ(d.visibleSize->height, m.rcWork.bottom - m.rcWork.top);
        EXPECT_EQ(d.scaleFactor, 1.0);
        EXPECT_FALSE(d.id.empty());
    }
    auto primary = await(screens.getPrimaryDisplay()).value();
    // The system's primary flag is compared with the plug-in's choice, which goes by the monitor
    // at the origin.
    auto primaryInfo = std::find_if(expected.begin(), expected.end(),
                                    [](const MONITORINFO& m) { return (m.dwFlags & MONITORINFOF_PRIMARY) != 0; });
    ASSERT_NE(primaryInfo, expected.end());
    EXPECT_EQ(primary.size.width, primaryInfo->rcMonitor.right - primaryInfo->rcMonitor.left);
}

TEST_F(ScreenInfoPlugin, CursorPosition) {
    for (POINT p : {POINT{123, 45}, POINT{0, 0}, POINT{700, 500}}) {
        SetCursorPos(p.x, p.y);
        auto cursor = await(screens.getCursorScreenPoint()).value();
        EXPECT_EQ(cursor, (desktop_space::DesktopPoint{double(p.x), double(p.y)}));
    }
}

TEST(ScreenInfoClient, ReadsDisplaysAndRejectsBadShapes) {
    using ui::Value;
    auto full = screen_info::displayFromValue(Value::Map{
        {"id", "\\\\.\\DISPLAY1"},
        {"size", Value::Map{{"width", 1920}, {"height", 1080.0}}},
        {"visiblePosition", Value::Map{{"x", 0}, {"y", 0}}},
        {"visibleSize", Value::Map{{"width", 1920}, {"height", 1040}}},
        {"scaleFactor", 1.25},
    });
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->size, (desktop_space::DesktopSize{1920, 1080}));
    EXPECT_EQ(full->visibleSize, (desktop_space::DesktopSize{1920, 1040}));
    EXPECT_EQ(full->scaleFactor, 1.25);

    auto bare = screen_info::displayFromValue(Value::Map{{"size", Value::Map{{"width", 800}, {"height", 600}}}});
    ASSERT_TRUE(bare.has_value());
    EXPECT_FALSE(bare->visiblePosition.has_value()) << "no work area when the system tells none";
    EXPECT_FALSE(bare->visibleSize.has_value());

    EXPECT_FALSE(screen_info::displayFromValue(Value::Map{}).has_value());
    EXPECT_FALSE(screen_info::displayFromValue(Value::Map{{"size", Value::Map{{"width", "wide"}}}}).has_value());
    EXPECT_FALSE(screen_info::displayFromValue(Value::List{1, 2}).has_value());
}

TEST_F(ScreenInfoPlugin, LogicalPixelsFollowTheDisplayDpi) {
    // In the child this test must not run, or it would start a further child.
    if (kavro_test::isChild()) GTEST_SKIP();
    auto output = plugin_test::runChildAtDpi(L"ScreenInfoChild.Scaled", 144);
    ASSERT_TRUE(output.has_value());
    // The rectangle is in physical pixels here, so the child at 144 DPI should report it divided
    // by 144 / 96 = 1.5.
    auto physical = monitors().front();
    char expected[128];
    // Uses the same %g as the child, so both sides round a size such as 1366 / 1.5 to the same
    // digits.
    std::snprintf(expected, sizeof expected, "SIZE %g %g SCALE 1.5\nCURSOR 100 200\n",
                  (physical.rcMonitor.right - physical.rcMonitor.left) / 1.5,
                  (physical.rcMonitor.bottom - physical.rcMonitor.top) / 1.5);
    EXPECT_NE(output->find(expected), std::string::npos) << *output;
}

// The suite and test names are passed as text to runChildAtDpi above; a renaming has to change
// both places.
class ScreenInfoChild : public plugin_test::PluginFixture {};

TEST_F(ScreenInfoChild, Scaled) {
    if (!kavro_test::isChild()) GTEST_SKIP() << "runs as a child of LogicalPixelsFollowTheDisplayDpi";
    auto displays = await(screens.getAllDisplays()).value();
    // At scale 1.5 this point reads as 150 / 1.5 = 100 and 300 / 1.5 = 200, the CURSOR line the
    // parent expects.
    SetCursorPos(150, 300);
    auto cursor = await(screens.getCursorScreenPoint()).value();
    std::printf("SIZE %g %g SCALE %g\nCURSOR %g %g\n", displays.front().size.width, displays.front().size.height,
                displays.front().scaleFactor, cursor.x, cursor.y);
    std::fflush(stdout);
}

}  // namespace
