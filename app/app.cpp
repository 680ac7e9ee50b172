#include "app.h"

#include <memory>
#include <string_view>

#include "core/router/app_router.h"
#include "core/theme/app_theme.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "features/uninstall/presentation/providers/uninstall_provider.h"
#include "ui/core/component.h"
#include "ui/core/provider_scope.h"
#include "ui/io/process.h"
#include "ui/view.h"
#include "ui/widgets/theme.h"
#include "window_control/client.h"

namespace kavro {

namespace {

// Closing the window tells the wizard's outcome, as the buttons do: 0 only
// after a successful installation, 1 before it and after a failure. While an
// installation stages or runs the window does not close at all: the install
// script would go on with nobody to see how it ends.
//
// The same for the removal pages: the window does not close while the
// removal runs (it cannot be stopped halfway, and its outcome would be
// lost); closed afterwards it ends with 0 after a removal, 1 otherwise.
struct CloseRule {
    bool closable = true;
    int exitCode = 1;

    static CloseRule of(const InstallState& state) {
        bool busy = state.phase == InstallPhase::staging || state.phase == InstallPhase::running;
        return {.closable = !busy, .exitCode = state.phase == InstallPhase::success ? 0 : 1};
    }
    static CloseRule of(const RemovalState& state) {
        const bool succeeded = state.phase == RemovalPhase::finished && state.outcome &&
                               state.outcome->result != RemovalResult::failed;
        return {.closable = state.phase != RemovalPhase::removing, .exitCode = succeeded ? 0 : 1};
    }
};

// A close of the window by the user, decided by the rule of the state at
// that moment: refused, or the end of the process by the same call as the
// buttons, with the code the rule gives.
void answerClose(CloseRule rule) {
    if (rule.closable) ui::requestExit(rule.exitCode);
}

// Decides what closing the window does, by the rule of the state that
// `provider` holds (the installation's or the removal's), for as long as it
// is mounted. The window is told only whether it may close, when that
// changes (not for every log line), so that its close button and menu entry
// are greyed while a close would be refused.
template <class Notifier>
struct CloseRuleOf {
    const ui::NotifierProvider<Notifier>* provider = nullptr;
    ui::Widget child;
    std::unique_ptr<ui::StateBase> createState() const;
};

template <class Notifier>
class CloseRuleState final : public ui::State<CloseRuleOf<Notifier>> {
public:
    void initState() override {
        const auto& provider = *this->widget().provider;
        tell(CloseRule::of(this->context().read(provider)));
        this->context().listen(provider, [this](const auto&, const auto& next) { tell(CloseRule::of(next)); });
        window_control::WindowControl().setCloseRequestHandler(
            [this] { answerClose(CloseRule::of(this->context().read(*this->widget().provider))); });
    }
    void dispose() override { window_control::WindowControl().setCloseRequestHandler({}); }
    ui::Widget build(ui::BuildContext&) override { return this->widget().child; }

private:
    // The answer (none where no window-control plug-in is there) changes
    // nothing here.
    void tell(CloseRule rule) {
        if (_told == rule.closable) return;
        _told = rule.closable;
        ui::spawn(window_control::WindowControl().setClosable(rule.closable));
    }

    std::optional<bool> _told;
};

template <class Notifier>
std::unique_ptr<ui::StateBase> CloseRuleOf<Notifier>::createState() const {
    return std::make_unique<CloseRuleState<Notifier>>();
}

// The taskbar button shows what the progress page shows, so that a user who
// works in another window meanwhile sees how far the installation is and
// how it ended. A failure stays on the button, in the error colour, until
// the user goes back (which resets the installation) or closes the wizard;
// a success shows the full bar for as long as the progress page does, and
// nothing once the finish page says so.
struct TaskbarProgress {
    window_control::TaskbarProgressState state = window_control::TaskbarProgressState::none;
    double value = 0;
    bool operator==(const TaskbarProgress&) const = default;

    static TaskbarProgress of(const InstallState& state, std::string_view location) {
        using enum window_control::TaskbarProgressState;
        switch (state.phase) {
            case InstallPhase::staging:
            case InstallPhase::running: return {normal, state.progress};
            case InstallPhase::success:
                if (location == kProgressPath) return {normal, state.progress};
                break;
            case InstallPhase::failure: return {error, state.progress};
            case InstallPhase::idle: break;
        }
        return {};
    }
};

struct TaskbarProgressRule {
    ui::Router* router = nullptr;
    ui::Widget child;
    std::unique_ptr<ui::StateBase> createState() const;
};

class TaskbarProgressRuleState final : public ui::State<TaskbarProgressRule> {
public:
    void initState() override {
        _router = widget().router;
        _listener = _router->addListener([this] { update(context().read(installerProvider)); });
        update(context().read(installerProvider));
        context().listen(installerProvider, [this](const InstallState&, const InstallState& next) { update(next); });
    }
    void dispose() override { _router->removeListener(_listener); }
    ui::Widget build(ui::BuildContext&) override { return widget().child; }

private:
    // Told only when what the button shows changes: a log line that moves
    // no progress sends nothing.
    void update(const InstallState& state) {
        TaskbarProgress progress = TaskbarProgress::of(state, _router->location());
        if (progress == _told) return;
        _told = progress;
        ui::spawn(window_control::WindowControl().setTaskbarProgress(progress.state, progress.value));
    }

    ui::Router* _router = nullptr;
    int _listener = 0;
    // A new button shows no progress, so nothing is sent before there is some.
    TaskbarProgress _told;
};

std::unique_ptr<ui::StateBase> TaskbarProgressRule::createState() const {
    return std::make_unique<TaskbarProgressRuleState>();
}

}  // namespace

ui::Widget KavroUninstallApp::build(ui::BuildContext&) const {
    ui::Router* shown = router ? router : &uninstallRouter();
    return ui::Theme{KavroTheme::build(),
                     CloseRuleOf<UninstallNotifier>{&uninstallProvider, ui::RouterView{.router = shown}}};
}

void mountUninstallApp(RemovalOptions options) {
    static ui::ProviderContainer container(
        std::vector<ui::Override>{removalOptionsProvider.overrideWithValue(options)});
    ui::runApp(ui::ProviderScope{.container = &container, .child = KavroUninstallApp{}});
}

ui::Widget KavroInstallerApp::build(ui::BuildContext&) const {
    ui::Router* shown = router ? router : &appRouter();
    return ui::Theme{KavroTheme::build(),
                     CloseRuleOf<InstallerNotifier>{
                         &installerProvider, TaskbarProgressRule{shown, ui::RouterView{.router = shown}}}};
}

void mountInstallerApp() { ui::runApp(ui::ProviderScope{.child = KavroInstallerApp{}}); }

}  // namespace kavro
