#pragma once

#include <windows.h>

namespace ui::detail {

// Loads a Windows library from the system folder and nowhere else. Only the
// "known DLLs" are safe to load by bare name: for any other library
// (dwmapi, shcore, d2d1, dwrite, …) the default search order looks in the
// executable's folder first, where a planted copy would run inside an
// elevated installer. Returns null when the system has no such library.
HMODULE loadSystemLibrary(const wchar_t* name);

// The address of `function` in the system library `library`, or null. The
// library stays loaded for the life of the process.
void* systemFunction(const wchar_t* library, const char* function);

}  // namespace ui::detail
