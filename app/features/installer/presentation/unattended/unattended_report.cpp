#include "features/installer/presentation/unattended/unattended_report.h"

#include <windows.h>

#include <cstdio>
#include <io.h>

#include "ui/io/files.h"
#include "ui/io/text.h"
#include "ui/text/utf8.h"

namespace kavro {

void UnattendedReport::out(const std::string& line) { _write(false, line); }
void UnattendedReport::error(const std::string& line) { _write(true, line); }

void UnattendedReport::_write(bool toError, const std::string& line) {
    std::FILE* stream = toError ? stderr : stdout;
    const std::string text = line + "\r\n";
    // Whatever the stream printed before goes first.
    std::fflush(stream);
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    DWORD written = 0;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        // No standard stream (started without one): the log still gets it.
    } else if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = ui::toWide(text);
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        // Straight to the handle: the C runtime's text mode would turn the
        // LF of the CR LF into a CR LF of its own.
        const char* data = text.data();
        std::size_t left = text.size();
        while (left > 0 && WriteFile(handle, data, static_cast<DWORD>(left), &written, nullptr) && written > 0) {
            data += written;
            left -= written;
        }
    }
    // Through the handle that was checked: the log is appended to, never
    // reopened by its path.
    if (_log) (void)_log->write(ui::bytesOf(text));
}

}  // namespace kavro
