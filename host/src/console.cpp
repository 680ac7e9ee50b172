/*
 * Points the C output streams at a console, either the parent's or a newly allocated one, and then
 * has the C++ streams and the engine's output follow them.
 */
#include "console.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

#include "ui/embedding.h"

namespace {

// A missing handle or a character device such as a console counts as not redirected, so the caller
// reopens that stream.
bool redirected(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    DWORD type = GetFileType(handle);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

}  // namespace

void ConnectParentConsole() {
    FILE* unused = nullptr;
    bool reopened = false;
    if (!redirected(STD_OUTPUT_HANDLE)) reopened |= freopen_s(&unused, "CONOUT$", "w", stdout) == 0;
    if (!redirected(STD_ERROR_HANDLE)) reopened |= freopen_s(&unused, "CONOUT$", "w", stderr) == 0;
    // With both streams redirected nothing was reopened, so there is nothing to resynchronise.
    if (!reopened) return;
    std::ios::sync_with_stdio(true);
    ui::resyncOutputStreams();
}

void AttachDebugConsole() {
    if (!AllocConsole()) return;
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) {
        _dup2(_fileno(stdout), 1);
    }
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) {
        // Standard error falls back to wherever standard output goes.
        _dup2(_fileno(stdout), 2);
    }
    std::ios::sync_with_stdio(true);
    ui::resyncOutputStreams();
}
