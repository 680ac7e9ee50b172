#include "app.h"

#include <memory>

#include "core/router/app_router.h"
#include "core/theme/app_theme.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "ui/core/component.h"
#include "ui/core/provider_scope.h"
#include "ui/view.h"
#include "ui/widgets/theme.h"
#include "window_control/client.h"

namespace kavro {

namespace {

// Closing the window tells the wizard's outcome, as the buttons do: 0 only
// after a successful installation, 1 before it and after a failure. While an
// installation stages or runs the window does not close at all: the install
// script would go on with nobody to see how it ends.
struct CloseRule {
    bool closable = true;
    int exitCode = 1;
    bool operator==(const CloseRule&) const = default;

    static CloseRule of(const InstallState& state) {
        bool busy = state.phase == InstallPhase::staging || state.phase == InstallPhase::running;
        return {.closable = !busy, .exitCode = state.phase == InstallPhase::success ? 0 : 1};
    }
};

struct WindowCloseRule {
    ui::Widget child;
    std::unique_ptr<ui::StateBase> createState() const;
};

class WindowCloseRuleState final : public ui::State<WindowCloseRule> {
public:
    void initState() override {
        apply(CloseRule::of(context().read(installerProvider)));
        context().listen(installerProvider,
                         [this](const InstallState&, const InstallState& next) { apply(CloseRule::of(next)); });
    }
    ui::Widget build(ui::BuildContext&) override { return widget().child; }

private:
    // Told only when it changes, not for every log line. The calls go out in
    // this order; their answers (none where no window-control plug-in is
    // there) change nothing here.
    void apply(CloseRule rule) {
        if (told_ && *told_ == rule) return;
        told_ = rule;
        window_control::WindowControl window;
        ui::spawn(window.setCloseExitCode(rule.exitCode));
        ui::spawn(window.setClosable(rule.closable));
    }

    std::optional<CloseRule> told_;
};

std::unique_ptr<ui::StateBase> WindowCloseRule::createState() const { return std::make_unique<WindowCloseRuleState>(); }

}  // namespace

ui::Widget KavroInstallerApp::build(ui::BuildContext&) const {
    return ui::Theme{KavroTheme::build(),
                     WindowCloseRule{ui::RouterView{.router = router ? router : &appRouter()}}};
}

void mountInstallerApp() { ui::runApp(ui::ProviderScope{.child = KavroInstallerApp{}}); }

}  // namespace kavro
