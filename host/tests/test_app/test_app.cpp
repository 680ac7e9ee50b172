// A stand-in application module for host_tests: it records what the engine
// gave it and mounts content unless told not to.
#include <algorithm>
#include <string>
#include <vector>

#include "ui/embedding.h"
#include "ui/layout/box.h"
#include "ui/view.h"
#include "ui/widgets/text.h"

namespace {
std::vector<std::string> receivedArguments;
int entryCalls = 0;
}  // namespace

extern "C" __declspec(dllexport) void ui_app_main() noexcept {
    ++entryCalls;
    auto engine = ui::Engine::current();
    if (!engine) return;
    receivedArguments = engine->entrypointArguments();
    bool mount = std::find(receivedArguments.begin(), receivedArguments.end(), "no-mount") == receivedArguments.end();
    if (mount) ui::runApp(ui::Center{.child = ui::Text{.text = "test content"}});
}

extern "C" __declspec(dllexport) const std::vector<std::string>* test_app_arguments() noexcept {
    return &receivedArguments;
}

extern "C" __declspec(dllexport) int test_app_entry_calls() noexcept { return entryCalls; }
