#include "main.h"

// The module's default entry point, which the engine calls once on the UI
// thread.
extern "C" __declspec(dllexport) void ui_app_main() noexcept {
    ui::spawn(kavro::main());
}

// The entry of the unattended installation, which the host runs in an
// engine without a view. It ends the process with the installation's code.
extern "C" __declspec(dllexport) void ui_app_unattended_main() noexcept {
    ui::spawn(kavro::unattendedMain());
}
