#pragma once

// Runs the thread's message loop over all its windows until the quit
// message arrives, and returns the exit code that the quit message carries.
int RunMessageLoop();
