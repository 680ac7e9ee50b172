#include "main.h"

// The module's default entry point, which the engine calls on the UI thread.
extern "C" __declspec(dllexport) void ui_app_main() { ui::spawn(kavro::main()); }
