#pragma once

#include <windows.h>

#include "ui/export.h"

namespace ui {

// The DPI of a monitor, 96 meaning 100 %.
UI_API unsigned monitorDpi(HMONITOR monitor);

// The DPI of a window, 96 meaning 100 %; on Windows versions without
// per-window DPI, that of the window's monitor.
UI_API unsigned windowDpi(HWND window);

}  // namespace ui
