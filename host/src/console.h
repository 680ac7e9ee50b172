#pragma once

// Creates a console for the process and reopens standard output and
// standard error onto it. Used when the program runs under a debugger
// without a console of its parent to share.
void AttachDebugConsole();
