#include "features/installer/presentation/screens/progress_screen.h"

#include <functional>

#include "core/router/app_router.h"
#include "core/theme/app_theme.h"
#include "features/installer/presentation/components/log_view.h"
#include "features/installer/presentation/components/wizard_scaffold.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "ui/async/task.h"
#include "ui/async/timer.h"
#include "ui/layout/box.h"
#include "ui/layout/flex.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/text.h"
#include "ui/widgets/theme.h"

namespace kavro {

namespace {

bool isTerminal(InstallPhase phase) { return phase == InstallPhase::success || phase == InstallPhase::failure; }

ui::Task<void> after(ui::Duration wait, std::function<void()> action) {
    co_await ui::delay(wait);
    action();
}

}  // namespace

std::unique_ptr<ui::StateBase> ProgressScreen::createState() const { return std::make_unique<ProgressScreenState>(); }

void ProgressScreenState::initState() {
    context().listen(installerProvider, [this](const InstallState& previous, const InstallState& next) {
        _onStateChanged(&previous, next);
    });
    // An installation that ended before this page listened (it can fail
    // while the page is still being built) would otherwise leave the wizard
    // on this page for good. It is handled like a change from no state.
    // Acting is deferred to the end of the first frame: navigating from
    // inside a build would replace the page while it is being built.
    const InstallState& current = context().read(installerProvider);
    if (isTerminal(current.phase)) {
        context().addPostFrameCallback([this, lifetime = lifetime()] {
            if (lifetime.expired() || !mounted()) return;
            _onStateChanged(nullptr, context().read(installerProvider));
        });
    }
}

void ProgressScreenState::_onStateChanged(const InstallState* previous, const InstallState& next) {
    if (!isTerminal(next.phase)) return;
    // The installation had already ended: the page moves on once.
    if (previous && isTerminal(previous->phase)) return;
    ui::Router* router = ui::routerOf(context());
    auto moveOn = [router, lifetime = lifetime(), this] {
        // The page may have been replaced meanwhile; the timer is not
        // cancelled with it.
        if (lifetime.expired() || !mounted() || !router) return;
        router->go(kFinishPath);
    };
    if (next.phase == InstallPhase::success) {
        ui::spawn(after(kSuccessPause, std::move(moveOn)));
    } else {
        moveOn();
    }
}

ui::Widget ProgressScreenState::build(ui::BuildContext& context) {
    const ui::ResolvedTheme& theme = ui::themeOf(context);
    const InstallState& state = context.watch(installerProvider);
    std::vector<ui::Widget> rows =
        progressStatusAndBar(theme, state.statusText, state.progress, "Installation progress");
    rows.push_back(ui::Gap{16});
    rows.push_back(ui::Expanded{LogView{state.log}});
    return WizardScaffold{
        .title = "Installing",
        .subtitle = "Please wait while Setup installs Kavro Proxy on your computer.",
        .body = ui::Column{.crossAxis = ui::CrossAxis::stretch, .children = std::move(rows)},
        // Escape presses "Cancel", which is disabled: it does nothing here.
        .actions = {ui::Keyed{"cancel", ui::OutlinedButton{.label = "Cancel", .enabled = false, .isCancel = true}}},
    };
}

}  // namespace kavro
