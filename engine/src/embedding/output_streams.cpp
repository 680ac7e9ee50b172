#include <cstdio>
#include <iostream>

#include "ui/embedding.h"

namespace ui {

void resyncOutputStreams() {
    // The host has reopened stdout and stderr onto a new console. The
    // engine's C++ streams share the C runtime with the host, so they follow
    // once they are synchronised with the C streams again and their error
    // state from writes to the old, missing console is cleared.
    std::ios::sync_with_stdio(true);
    std::cout.clear();
    std::cerr.clear();
    std::clog.clear();
    std::wcout.clear();
    std::wcerr.clear();
    std::wclog.clear();
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

}  // namespace ui
