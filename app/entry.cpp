#include "main.h"

// The module's default entry point, which the engine calls once on the UI
// thread.
extern "C" __declspec(dllexport) void ui_app_main() noexcept {
    ui::spawn(kavro::main());
}

// The entry of a run without a window (the unattended installation or
// removal, the usage, a refused command line), which the host runs in an
// engine without a view. It ends the process with the run's exit code.
extern "C" __declspec(dllexport) void ui_app_unattended_main() noexcept {
    ui::spawn(kavro::unattendedMain());
}
