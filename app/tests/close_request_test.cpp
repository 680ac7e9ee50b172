#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "app.h"
#include "core/router/app_router.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "features/uninstall/presentation/providers/uninstall_provider.h"
#include "scripted_install_service.h"
#include "scripted_installer.h"
#include "ui/async/event_loop.h"
#include "ui/channels/messenger.h"
#include "ui/channels/method_channel.h"
#include "ui/core/provider_scope.h"
#include "ui/io/process.h"
#include "ui/testing/widget_tester.h"
#include "window_control/protocol.h"

// A close of the window, asked for as the window-control plug-in asks when
// the user closes it, in each state of the installation and of the removal:
// the shell that the program mounts answers it.

namespace kavro {
namespace {

// A removal whose state the test sets.
class ScriptedRemovalState final : public UninstallNotifier {
public:
    explicit ScriptedRemovalState(RemovalState initial) : _initial(std::move(initial)) {}
    RemovalState build() override { return _initial; }

private:
    RemovalState _initial;
};

// The program's shell over a state: the installer's over an installer in
// that state, or the removal pages' over a removal in it.
class MountedShell {
public:
    explicit MountedShell(const InstallState& state)
        : _router(appRoutes()),
          _container(std::vector<ui::Override>{
              installServiceProvider.overrideWithValue(std::make_shared<testing::ScriptedInstallService>()),
              installerProvider.overrideWith(
                  [installer = std::make_shared<testing::ScriptedInstaller>(state)] { return installer; })}) {
        mount(KavroInstallerApp{.router = &_router});
    }
    explicit MountedShell(const RemovalState& state)
        : _router(uninstallRoutes()),
          _container(std::vector<ui::Override>{uninstallProvider.overrideWith(
              [removal = std::make_shared<ScriptedRemovalState>(state)] { return removal; })}) {
        mount(KavroUninstallApp{.router = &_router});
    }

private:
    void mount(ui::Widget shell) {
        _tester.mount(ui::ProviderScope{.container = &_container, .child = std::move(shell)});
        _tester.pumpAndSettle();
    }

    ui::Router _router;
    ui::ProviderContainer _container;
    // Goes first: the tree holds subscriptions to the container.
    ui::testing::WidgetTester _tester;
};

RemovalState finishedWith(RemovalOutcome outcome) {
    return {.phase = RemovalPhase::finished, .progress = 1, .outcome = std::move(outcome)};
}

TEST(CloseRequest, IsRefusedWhileARunGoesOnAndOtherwiseEndsWithTheOutcomesCode) {
    struct Case {
        const char* name;
        std::variant<InstallState, RemovalState> state;
        std::vector<int> exitCodes;  // none: refused, the window stays
    };
    const Case cases[] = {
        {"welcome and details", InstallState{}, {1}},
        {"staging", InstallState{.phase = InstallPhase::staging}, {}},
        {"running", InstallState{.phase = InstallPhase::running, .progress = 0.5}, {}},
        {"installed", InstallState{.phase = InstallPhase::success, .progress = 1}, {0}},
        {"installation failed", InstallState{.phase = InstallPhase::failure, .errorMessage = "boom"}, {1}},
        {"removal confirmation", RemovalState{}, {1}},
        {"removing", RemovalState{.phase = RemovalPhase::removing, .progress = 0.2}, {}},
        {"removed", finishedWith({RemovalResult::removed, std::nullopt, {}}), {0}},
        {"nothing to remove", finishedWith({RemovalResult::nothingToRemove, std::nullopt, {}}), {0}},
        {"restart needed", finishedWith({RemovalResult::restartNeeded, std::nullopt, "marked for deletion"}), {0}},
        {"removal failed", finishedWith(RemovalOutcome::failedWith(RemovalFailure::files, "in use")), {1}},
    };
    testing::useDistributionAssets();
    std::vector<int> exitCodes;
    auto previousExit = ui::setExitHandler([&](int code) { exitCodes.push_back(code); });
    ui::Messenger messenger;
    ui::Messenger::setCurrent(&messenger);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exitCodes.clear();
        auto shell = std::visit([](const auto& state) { return std::make_unique<MountedShell>(state); }, c.state);
        auto answer = ui::MethodChannel(window_control::protocol::kApplicationChannel, &messenger)
                          .invoke(window_control::protocol::kCloseRequested);
        ui::EventLoop::instance().drainPosted();
        EXPECT_TRUE(answer.done());
        if (!answer.done()) continue;
        EXPECT_TRUE(answer.result().has_value()) << "answered either way, so that the window asks again next time";
        EXPECT_EQ(exitCodes, c.exitCodes);
    }
    ui::Messenger::setCurrent(nullptr);
    ui::setExitHandler(std::move(previousExit));
}

}  // namespace
}  // namespace kavro
