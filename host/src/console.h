#pragma once

// Creates a console for the process and reopens standard output and
// standard error onto it. Used when the program runs under a debugger
// without a console of its parent to share.
void AttachDebugConsole();

// Connects standard output and standard error to the console of the parent
// once the process is attached to it. A GUI program's C streams are not
// connected to that console by the attachment alone; a stream whose handle
// the parent already redirected to a file or a pipe is left where it goes.
void ConnectParentConsole();
