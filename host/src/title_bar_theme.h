#pragma once

#include <windows.h>

#include <functional>
#include <optional>

// Whether the title bar should be dark: TRUE when "AppsUseLightTheme" of the
// current user is 0, FALSE for any other number, nothing when the value is
// missing or not a double word.
std::optional<BOOL> ReadTitleBarDarkMode();

// Whether Windows' high-contrast mode is on (SPI_GETHIGHCONTRAST, read
// where the engine's theme reads it).
bool HighContrastIsOn();

// The call that sets a window attribute (DwmSetWindowAttribute). Tests put a
// recorder in its place to see what ApplyTitleBarTheme asks for, because the
// attribute cannot be read back; the previous setter is returned.
using TitleBarAttributeSetter = std::function<HRESULT(HWND, DWORD attribute, const void* value, DWORD size)>;
TitleBarAttributeSetter ReplaceTitleBarAttributeSetter(TitleBarAttributeSetter setter);

// The dwmapi.dll that the title bar code uses, loaded if it was not yet.
HMODULE LoadedDwmapiModule();
