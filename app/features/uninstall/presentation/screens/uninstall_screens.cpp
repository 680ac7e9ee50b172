#include "features/uninstall/presentation/screens/uninstall_screens.h"

#include <string>
#include <vector>

#include "core/router/app_router.h"
#include "core/theme/app_theme.h"
#include "features/installer/presentation/components/kavro_backdrop.h"
#include "features/installer/presentation/components/log_view.h"
#include "features/installer/presentation/components/wizard_scaffold.h"
#include "features/uninstall/presentation/providers/uninstall_provider.h"
#include "features/uninstall/presentation/unattended/unattended_uninstall.h"
#include "ui/io/process.h"
#include "ui/layout/box.h"
#include "ui/layout/flex.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/dialog_page.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/image.h"
#include "ui/widgets/list_view.h"
#include "ui/widgets/text.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/theme.h"

namespace kavro {

namespace {

constexpr char kWhatIsRemoved[] =
    "Setup will stop and remove the Kavro Proxy service, delete its configuration (which holds the tunnel auth key) "
    "and the files in C:\\KavroProxy, and remove Kavro Proxy from Apps & features.";
constexpr char kLogsKept[] = "The logs in C:\\KavroProxy\\logs are kept.";
constexpr char kLogsRemoved[] = "The logs in C:\\KavroProxy\\logs are removed too.";
constexpr char kAfterRemoval[] = "Click Remove to continue, or Cancel to keep Kavro Proxy.";

}  // namespace

ui::Widget UninstallConfirmScreen::build(ui::BuildContext& context) const {
    const ui::ResolvedTheme& theme = ui::themeOf(context);
    const Palette colors = paletteOf(theme);
    const RemovalOptions options = context.read(removalOptionsProvider);
    UninstallNotifier* removal = &context.notifier(uninstallProvider);
    ui::Router* router = ui::routerOf(context);
    const std::string paragraph =
        std::string(kWhatIsRemoved) + "\n\n" + (options.removeLogs ? kLogsRemoved : kLogsKept);

    return WizardScaffold{
        .title = kRemoveTitle,
        .subtitle = "Setup will remove Kavro Proxy from your computer.",
        .body = ui::Column{.crossAxis = ui::CrossAxis::start,
                           .children = {
                               ui::Keyed{"what", ui::Text{paragraph, theme.bodyMedium()}},
                               ui::Gap{16},
                               ui::Text{kAfterRemoval, ui::withColor(theme.bodyMedium(), colors.mutedText)},
                           }},
        // Enter removes, Escape cancels; the focus starts on "Remove".
        .actions = {
            ui::Keyed{"remove", ui::FilledButton{.label = "Remove",
                                                 .onPressed =
                                                     [removal, router] {
                                                         ui::spawn(removal->start());
                                                         if (router) router->go(kUninstallProgressPath);
                                                     },
                                                 .isDefault = true}},
            ui::Keyed{"cancel", ui::OutlinedButton{.label = "Cancel",
                                                   .onPressed = [] { ui::requestExit(1); },
                                                   .isCancel = true}},
        },
    };
}

std::unique_ptr<ui::StateBase> UninstallProgressScreen::createState() const {
    return std::make_unique<UninstallProgressScreenState>();
}

void UninstallProgressScreenState::initState() {
    context().listen(uninstallProvider,
                     [this](const RemovalState&, const RemovalState& next) { _moveOnWhenFinished(next); });
    // A removal that ended before this page listened (a refusal comes back
    // at once) is handled after the first frame: navigating from inside a
    // build would replace the page while it is being built.
    context().addPostFrameCallback([this, lifetime = lifetime()] {
        if (lifetime.expired() || !mounted()) return;
        _moveOnWhenFinished(context().read(uninstallProvider));
    });
}

void UninstallProgressScreenState::_moveOnWhenFinished(const RemovalState& state) {
    if (state.phase != RemovalPhase::finished || _movedOn) return;
    _movedOn = true;
    if (ui::Router* router = ui::routerOf(context())) router->go(kUninstallResultPath);
}

ui::Widget UninstallProgressScreenState::build(ui::BuildContext& context) {
    const ui::ResolvedTheme& theme = ui::themeOf(context);
    const RemovalState& state = context.watch(uninstallProvider);
    return WizardScaffold{
        .title = "Removing",
        .subtitle = "Please wait while Setup removes Kavro Proxy from your computer.",
        .body = ui::Column{.crossAxis = ui::CrossAxis::stretch,
                           .children = progressStatusAndBar(theme, state.statusText, state.progress,
                                                            "Removal progress")},
        // The removal cannot be stopped halfway: Escape presses this
        // disabled "Cancel", which does nothing.
        .actions = {ui::Keyed{"cancel", ui::OutlinedButton{.label = "Cancel", .enabled = false, .isCancel = true}}},
    };
}

ui::Widget UninstallResultScreen::build(ui::BuildContext& context) const {
    const ui::ResolvedTheme& theme = ui::themeOf(context);
    const Palette colors = paletteOf(theme);
    const RemovalState& state = context.watch(uninstallProvider);
    const RemovalOutcome outcome =
        state.outcome.value_or(RemovalOutcome::failedWith(RemovalFailure::internal, "The removal did not finish."));
    const bool failed = outcome.result == RemovalResult::failed;

    std::string heading = kRemovedMessage, detail;
    switch (outcome.result) {
    case RemovalResult::removed: detail = "Click Close to exit Setup."; break;
    case RemovalResult::nothingToRemove: heading = kNothingToRemoveMessage; detail = "Click Close to exit Setup."; break;
    case RemovalResult::restartNeeded:
        heading = kRemovedRestartMessage;
        detail = outcome.message;
        break;
    case RemovalResult::failed:
        heading = kRemovalFailedHeading;
        detail = outcome.message;
        break;
    }

    // The reason can be long (it names the files that stayed): it can be
    // selected and copied, and the column scrolls when it does not fit.
    ui::Widget column = ui::Column{
        .crossAxis = ui::CrossAxis::start,
        .mainSize = ui::MainSize::min,
        .children = {
            ui::Keyed{"outcome", failed ? ui::Icon{ui::IconKind::errorCircle, 56, colors.error, "Error"}
                                        : ui::Icon{ui::IconKind::checkCircle, 56, colors.success, "Success"}},
            ui::Gap{24},
            ui::Text{heading, theme.headlineMedium()},
            ui::Gap{16},
            ui::Keyed{"detail", ui::SelectableText{cappedText(detail),
                                                   ui::withColor(theme.bodyMedium(),
                                                                 failed ? colors.error : colors.mutedText)}},
        }};
    const int exitCode = failed ? 1 : 0;
    ui::Widget page = backdropPage(
        {
            ui::Expanded{ui::Keyed{"column", ui::ListView{.itemCount = 1,
                                                          .itemBuilder = [column](std::size_t) { return column; },
                                                          .centerWhenFits = true}}},
            ui::Gap{32},
            // High contrast shows no pictures; the column keeps its place.
            colors.highContrast
                ? ui::Widget(ui::SizedBox{.width = 240})
                : ui::Widget(ui::Center{.child = ui::AssetImage{.asset = kRingsAsset, .width = 240, .opacity = 0.85f},
                                        .widthFactor = 1}),
        },
        // Enter and Escape both press "Close", which has the focus.
        {ui::Keyed{"close", ui::FilledButton{.label = "Close",
                                             .onPressed = [exitCode] { ui::requestExit(exitCode); },
                                             .isDefault = true,
                                             .isCancel = true}}});
    return ui::DialogPage{.child = page, .title = heading, .description = cappedText(detail)};
}

}  // namespace kavro
