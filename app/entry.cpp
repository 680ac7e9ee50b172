#include "main.h"

// The module's default entry point, which the engine calls once on the UI
// thread.
extern "C" __declspec(dllexport) void ui_app_main() noexcept {
    ui::spawn(kavro::main());
}
