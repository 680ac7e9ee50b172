#include <windows.h>

#include <utility>

#include "title_bar_theme.h"
#include "ui/widgets/theme.h"
#include "win32_window.h"

namespace {

constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kLightThemeValue[] = L"AppsUseLightTheme";
// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it.
constexpr DWORD kImmersiveDarkModeAttribute = 20;

using DwmSetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

// dwmapi.dll is not a "known DLL", so a load by name would look in the
// executable's folder first: it is loaded from the system folder only, at
// run time, instead of being imported.
DwmSetWindowAttributeFn SystemDwmSetWindowAttribute() {
    static DwmSetWindowAttributeFn function = [] {
        HMODULE dwmapi = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return dwmapi ? reinterpret_cast<DwmSetWindowAttributeFn>(
                            reinterpret_cast<void*>(GetProcAddress(dwmapi, "DwmSetWindowAttribute")))
                      : nullptr;
    }();
    return function;
}

TitleBarAttributeSetter& Setter() {
    static TitleBarAttributeSetter setter = [](HWND window, DWORD attribute, const void* value, DWORD size) {
        if (auto function = SystemDwmSetWindowAttribute()) return function(window, attribute, value, size);
        return E_NOTIMPL;
    };
    return setter;
}

}  // namespace

std::optional<BOOL> ReadTitleBarDarkMode() {
    DWORD value = 0;
    DWORD size = sizeof(value);
    LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue, RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return value == 0 ? TRUE : FALSE;
}

bool HighContrastIsOn() { return ui::highContrastColors().has_value(); }

void ApplyTitleBarTheme(HWND window) {
    // High contrast draws the title bar in the system's colours, which the
    // dark attribute would replace.
    auto dark = HighContrastIsOn() ? std::optional<BOOL>(FALSE) : ReadTitleBarDarkMode();
    if (!dark) return;
    BOOL useDarkMode = *dark;
    // Fails on Windows versions without the attribute; the title bar then
    // keeps the system's look.
    Setter()(window, kImmersiveDarkModeAttribute, &useDarkMode, sizeof(useDarkMode));
}

TitleBarAttributeSetter ReplaceTitleBarAttributeSetter(TitleBarAttributeSetter setter) {
    return std::exchange(Setter(), std::move(setter));
}

HMODULE LoadedDwmapiModule() {
    SystemDwmSetWindowAttribute();
    return GetModuleHandleW(L"dwmapi.dll");
}
