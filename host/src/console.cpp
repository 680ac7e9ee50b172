#include "console.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

#include "ui/embedding.h"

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
