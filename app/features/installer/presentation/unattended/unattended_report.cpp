#include "features/installer/presentation/unattended/unattended_report.h"

#include <windows.h>

#include <cstdio>
#include <io.h>

#include "ui/io/files.h"
#include "ui/io/text.h"

namespace kavro {

void UnattendedReport::out(const std::string& line) { _write(false, line); }
void UnattendedReport::error(const std::string& line) { _write(true, line); }

void UnattendedReport::_write(bool toError, const std::string& line) {
    std::FILE* stream = toError ? stderr : stdout;
    const std::string text = line + "\r\n";
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        std::fflush(stream);
        const std::wstring wide = ui::toWide(text);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        std::fwrite(text.data(), 1, text.size(), stream);
        std::fflush(stream);
    }
    // Through the handle that was checked: the log is appended to, never
    // reopened by its path.
    if (log_) (void)log_->write(ui::bytesOf(text));
}

}  // namespace kavro
