#include "features/installer/presentation/screens/finish_screen.h"

#include <string>
#include <vector>

#include "core/router/app_router.h"
#include "core/theme/app_theme.h"
#include "features/installer/presentation/components/kavro_backdrop.h"
#include "features/installer/presentation/components/log_view.h"
#include "features/installer/presentation/components/wizard_scaffold.h"
#include "features/installer/presentation/providers/installer_provider.h"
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

constexpr char kSuccessHeading[] = "Completing the Kavro Proxy Setup Wizard";
constexpr char kSuccessParagraph[] =
    "Setup has finished installing Kavro Proxy on your computer.\nThe tunnel service is running and will start "
    "automatically with Windows.\n\nClick Finish to exit Setup.";
constexpr char kFailureHeading[] = "Kavro Proxy setup did not complete";
constexpr char kServiceLogHint[] = "For details, see the service log:";

std::vector<ui::Widget> successItems(const ui::ResolvedTheme& theme) {
    const Palette colors = paletteOf(theme);
    return {
        ui::Keyed{"outcome", ui::Icon{ui::IconKind::checkCircle, 56, colors.success, "Success"}},
        ui::Gap{24},
        ui::Text{kSuccessHeading, theme.headlineMedium()},
        ui::Gap{16},
        ui::Text{kSuccessParagraph, ui::withColor(theme.bodyMedium(), colors.mutedText)},
    };
}

std::vector<ui::Widget> failureItems(const ui::ResolvedTheme& theme, const InstallState& state) {
    // The message can be anything the script or the system said, of any
    // length: it can be selected and copied, and the column scrolls when it
    // does not fit. Only its first kShownLineLimit characters are drawn; the
    // state keeps the whole of it.
    const Palette colors = paletteOf(theme);
    return {
        ui::Keyed{"outcome", ui::Icon{ui::IconKind::errorCircle, 56, colors.error, "Error"}},
        ui::Gap{24},
        ui::Text{kFailureHeading, theme.headlineMedium()},
        ui::Gap{16},
        ui::Keyed{"message", ui::SelectableText{cappedText(state.errorMessage.value_or(kUnknownError)),
                                                ui::withColor(theme.bodyMedium(), colors.error)}},
        ui::Gap{12},
        ui::Text{kServiceLogHint, theme.bodySmall()},
        ui::Gap{4},
        ui::Keyed{"log path", ui::SelectableText{kServiceLogPath, ui::TextStyle{.family = "Cascadia Mono",
                                                                                .size = 12,
                                                                                .color = colors.mutedText}}},
    };
}

}  // namespace

ui::Widget FinishScreen::build(ui::BuildContext& context) const {
    const ui::ResolvedTheme& theme = ui::themeOf(context);
    const InstallState& state = context.watch(installerProvider);
    ui::Router* router = ui::routerOf(context);
    bool success = state.phase == InstallPhase::success;

    ui::Widget column = ui::Column{.crossAxis = ui::CrossAxis::start,
                                   .mainSize = ui::MainSize::min,
                                   .children = success ? successItems(theme) : failureItems(theme, state)};

    // Enter presses "Finish" or "Close", which has the focus when the page
    // appears; Escape presses "Close" (there is no Cancel or Close after a
    // success).
    std::vector<ui::Widget> actions;
    if (success) {
        actions.push_back(ui::Keyed{
            "finish", ui::FilledButton{.label = "Finish", .onPressed = [] { ui::requestExit(0); }, .isDefault = true}});
    } else {
        InstallerNotifier* installer = &context.notifier(installerProvider);
        actions.push_back(ui::Keyed{"back", ui::OutlinedButton{"Back", [installer, router] {
                                                                   installer->reset();
                                                                   if (router) router->go(kDetailsPath);
                                                               }}});
        actions.push_back(ui::Keyed{"close", ui::FilledButton{.label = "Close",
                                                              .onPressed = [] { ui::requestExit(1); },
                                                              .isDefault = true,
                                                              .isCancel = true}});
    }

    // What a reader hears when the page appears: the heading, then the
    // outcome as the page says it.
    std::string outcome = success ? std::string(kSuccessParagraph)
                                  : cappedText(state.errorMessage.value_or(kUnknownError)) + "\n" + kServiceLogHint + " " +
                                        kServiceLogPath;
    ui::Widget page = backdropPage(
        {
            // A one-row list: the column is centred while it fits and
            // scrolls (wheel, scrollbar, keyboard) when it does not.
            ui::Expanded{ui::Keyed{"column", ui::ListView{.itemCount = 1,
                                                          .itemBuilder = [column](std::size_t) { return column; },
                                                          .centerWhenFits = true}}},
            ui::Gap{32},
            // High contrast shows no pictures; the column keeps its place.
            paletteOf(theme).highContrast
                ? ui::Widget(ui::SizedBox{.width = 240})
                : ui::Widget(ui::Center{.child = ui::AssetImage{.asset = kRingsAsset, .width = 240, .opacity = 0.85f},
                                        .widthFactor = 1}),
        },
        std::move(actions));
    return ui::DialogPage{.child = page, .title = success ? kSuccessHeading : kFailureHeading, .description = outcome};
}

}  // namespace kavro
