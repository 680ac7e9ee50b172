#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <cwctype>
#include <string>
#include <vector>

#include "test_support.h"
#include "title_bar_theme.h"
#include "ui/widgets/theme.h"
#include "win32_window.h"

namespace {

constexpr wchar_t kPersonalize[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

struct AttributeCall {
    HWND window;
    DWORD attribute;
    BOOL value;
    DWORD size;
};

// Records the DwmSetWindowAttribute calls that ApplyTitleBarTheme makes:
// the attribute cannot be read back under any Windows.
class TitleBarTheme : public ::testing::Test {
protected:
    void SetUp() override {
        _previous = ReplaceTitleBarAttributeSetter([this](HWND window, DWORD attribute, const void* value, DWORD size) {
            calls.push_back({window, attribute, *static_cast<const BOOL*>(value), size});
            return S_OK;
        });
        window = CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        ReplaceTitleBarAttributeSetter(_previous);
        DestroyWindow(window);
    }

    kavro_test::ScopedRegistryValue setting{kPersonalize, L"AppsUseLightTheme"};
    std::vector<AttributeCall> calls;
    HWND window = nullptr;

private:
    TitleBarAttributeSetter _previous;
};

TEST_F(TitleBarTheme, FollowsAppsUseLightTheme) {
    struct Case {
        const char* name;
        std::function<void(kavro_test::ScopedRegistryValue&)> set;
        // An empty optional means that no attribute call is expected at all, which differs from
        // FALSE, where one call must ask for a light title bar.
        std::optional<BOOL> dark;
    } cases[] = {
        {"0 gives a dark title bar", [](auto& s) { s.setDword(0); }, TRUE},
        {"1 gives a light one", [](auto& s) { s.setDword(1); }, FALSE},
        {"any other number is light too", [](auto& s) { s.setDword(7); }, FALSE},
        {"missing leaves it alone", [](auto& s) { s.remove(); }, std::nullopt},
        {"a string leaves it alone", [](auto& s) { s.setString(L"0"); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's calls, so that the size check below counts this case alone.
        calls.clear();
        c.set(setting);
        EXPECT_EQ(ReadTitleBarDarkMode(), c.dark);
        ApplyTitleBarTheme(window);
        if (!c.dark) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].window, window);
        EXPECT_EQ(calls[0].attribute, 20u);  // DWMWA_USE_IMMERSIVE_DARK_MODE
        EXPECT_EQ(calls[0].value, *c.dark);
        EXPECT_EQ(calls[0].size, 4u);
    }
}

TEST_F(TitleBarTheme, WindowIsThemedWhenCreatedAndWhenTheColourOrAppModeChanges) {
    setting.setDword(0);
    Win32Window themed;
    ASSERT_TRUE(themed.Create(L"themed", {10, 10}, {300, 200}));
    HWND handle = FindWindowW(WindowClassRegistry::className(), L"themed");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].window, handle);
    EXPECT_EQ(calls[0].value, TRUE);

    setting.setDword(1);
    SendMessageW(handle, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].value, FALSE) << "a light setting turns a dark title bar back to light";

    // A switch of the app mode arrives as a setting change of
    // "ImmersiveColorSet"; other setting changes leave the title bar alone.
    // High contrast turned on or off arrives as SPI_SETHIGHCONTRAST, a
    // change of "WindowsThemeElement" or a colour change; the title bar is
    // light while it is on, whatever the app mode.
    std::optional<ui::SystemColors> highContrast;
    ui::SystemColorsSource previous = ui::replaceSystemColorsSource([&] { return highContrast; });
    struct Case {
        UINT message;
        WPARAM wparam;
        const wchar_t* setting;
        DWORD appsUseLightTheme;
        bool highContrast;
        std::optional<BOOL> dark;
    } cases[] = {
        {WM_SETTINGCHANGE, 0, L"ImmersiveColorSet", 0, false, TRUE},
        {WM_SETTINGCHANGE, 0, L"ImmersiveColorSet", 1, false, FALSE},
        {WM_SETTINGCHANGE, 0, L"WindowMetrics", 0, false, std::nullopt},
        {WM_SETTINGCHANGE, 0, nullptr, 0, false, std::nullopt},
        {WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, nullptr, 0, true, FALSE},
        {WM_SETTINGCHANGE, 0, L"WindowsThemeElement", 0, false, TRUE},
        {WM_SETTINGCHANGE, 0, L"WindowsThemeElement", 0, true, FALSE},
        {WM_SYSCOLORCHANGE, 0, nullptr, 0, false, TRUE},
        {WM_SETTINGCHANGE, 0, L"ImmersiveColorSet", 0, true, FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : L"(none)");
        SCOPED_TRACE(c.highContrast ? "high contrast" : "normal");
        calls.clear();
        setting.setDword(c.appsUseLightTheme);
        highContrast = c.highContrast ? std::optional<ui::SystemColors>(ui::SystemColors{}) : std::nullopt;
        SendMessageW(handle, c.message, c.wparam, reinterpret_cast<LPARAM>(c.setting));
        if (!c.dark) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].window, handle);
        EXPECT_EQ(calls[0].value, *c.dark);
    }
    ui::replaceSystemColorsSource(std::move(previous));
}

TEST(TitleBarThemeLibrary, DwmapiComesFromTheSystemFolder) {
    HMODULE dwmapi = LoadedDwmapiModule();
    ASSERT_NE(dwmapi, nullptr);
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(dwmapi, path, MAX_PATH);
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring loaded(path), folder(system);
    // Windows paths ignore case, and the two functions may spell the same folder differently, so
    // both sides are lowered before comparing.
    auto lower = [](std::wstring s) {
        std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return std::towlower(c); });
        return s;
    };
    EXPECT_EQ(lower(loaded), lower(folder + L"\\dwmapi.dll"));
}

// Without the fixture no recorder is installed, so the attribute call goes to the real setter. The
// value 0 makes sure that a call is made, because an absent value would skip it.
TEST(TitleBarThemeLibrary, RealCallOnAWindowIsHarmless) {
    kavro_test::ScopedRegistryValue setting{kPersonalize, L"AppsUseLightTheme"};
    setting.setDword(0);
    HWND window = CreateWindowExW(0, L"STATIC", L"real", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                  nullptr, nullptr);
    ApplyTitleBarTheme(window);
    EXPECT_TRUE(IsWindow(window));
    DestroyWindow(window);
}

}  // namespace
