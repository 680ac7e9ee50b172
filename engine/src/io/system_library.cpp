/*
 * Loads Windows libraries from the system folder alone and looks up their functions by name,
 * giving null when either fails.
 */
#include "io/system_library.h"

namespace ui::detail {

HMODULE loadSystemLibrary(const wchar_t* name) {
    return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void* systemFunction(const wchar_t* library, const char* function) {
    HMODULE module = loadSystemLibrary(library);
    if (!module) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(module, function));
}

}  // namespace ui::detail
