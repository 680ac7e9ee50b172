#include "relaunch_target.h"

#include <windows.h>

#include "ui/io/process.h"
#include "ui/text/utf8.h"

namespace kavro {

std::string relaunchTargetPath() {
    // The variable is only ever the user's own: it can make the prompt name
    // another program, which the user could have started elevated anyway.
    // It must name an existing file by its full path.
    wchar_t buffer[32768];
    DWORD length = GetEnvironmentVariableW(L"KAVRO_SETUP_PATH", buffer, 32768);
    if (length > 0 && length < 32768) {
        std::wstring path(buffer, length);
        bool full = (path.size() > 3 && path[1] == L':' && path[2] == L'\\') || path.starts_with(L"\\\\");
        DWORD attributes = GetFileAttributesW(path.c_str());
        if (full && attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return ui::fromWide(path);
    }
    return ui::executablePath();
}

}  // namespace kavro
